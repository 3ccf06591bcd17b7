# Built-in resources: every file in data/builtin/ is compiled into the
# program as bytes and found at run time by its file name
# (foundation/files/BuiltinResources.h).
function(qvx_embed_builtin_resources out_cpp)
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/builtin/*)
  list(SORT files)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} "-DFILES=${files}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding built-in resources"
    VERBATIM)
endfunction()
