# wxWidgets 3.2 (GTK 3) for the window programs: one INTERFACE target, qvx_wx, that only the GUI
# modules and programs link, so no engine module or batch program ever pulls in wx.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(qvx_wx INTERFACE)
# wx's headers are outside our warning rules.
target_include_directories(qvx_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(qvx_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(qvx_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(qvx_wx INTERFACE ${wxWidgets_LIBRARIES})

# The report viewer's embedded browser (wxWebView on WebKitGTK) and its dockable bars (wxAUI),
# linked by the viewer alone.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS webview aui core base)
add_library(qvx_wx_viewer INTERFACE)
target_link_libraries(qvx_wx_viewer INTERFACE qvx_wx ${wxWidgets_LIBRARIES})
