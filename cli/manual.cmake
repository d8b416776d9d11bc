# add_manual(TARGET NAME SOURCE): the manual of program NAME, written once as plain text in
# SOURCE, becomes manual_text.h for TARGET (kManualText for --help, kUsageLine for usage
# messages) and the man page NAME.1, installed into share/man/man1 unless NO_INSTALL follows (the
# build-time tools, whose pages stay in build/man).
include(GNUInstallDirs)
function(add_manual target name source)
    set(headerDir ${CMAKE_BINARY_DIR}/manual/${name})
    set(header ${headerDir}/manual_text.h)
    set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
    file(MAKE_DIRECTORY ${headerDir} ${CMAKE_BINARY_DIR}/man)
    add_custom_command(
        OUTPUT ${header} ${page}
        COMMAND make-manual ${source} ${name} ${PROJECT_VERSION} ${header} ${page}
        DEPENDS make-manual ${source}
        COMMENT "Manual of ${name}"
        VERBATIM)
    target_sources(${target} PRIVATE ${header})
    target_include_directories(${target} PRIVATE ${headerDir})
    target_link_libraries(${target} PRIVATE torvan_command_line)
    if(NOT "NO_INSTALL" IN_LIST ARGN)
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endfunction()
