# Shared compile settings: every target of the project links qvx_settings.
add_library(qvx_settings INTERFACE)
target_compile_features(qvx_settings INTERFACE cxx_std_20)
target_include_directories(qvx_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(qvx_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override)
if(QVX_WARNINGS_AS_ERRORS)
  target_compile_options(qvx_settings INTERFACE -Werror)
endif()
target_compile_definitions(qvx_settings INTERFACE
  QVX_VERSION="${PROJECT_VERSION}"
  QVX_FILE_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0"
  QVX_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
