# The built-in music: tools/compose-module composes it at build time and writes both the XM
# file (for tests and for listening) and a source that embeds it as builtInModule.
set(builtInModuleXm ${CMAKE_BINARY_DIR}/assets/built_in_module.xm)
set(builtInModuleCpp ${CMAKE_BINARY_DIR}/assets/built_in_module.cpp)
add_custom_command(
    OUTPUT ${builtInModuleXm} ${builtInModuleCpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/assets
    COMMAND compose-module --xm ${builtInModuleXm} --cpp ${builtInModuleCpp}
    DEPENDS compose-module
    COMMENT "Composing the built-in music"
    VERBATIM)
target_sources(torvan_assets PRIVATE ${builtInModuleCpp})
