# The logo picture, its palette and the window icon are painted by tools/draw-logo at build time
# into a source file of the build tree; the same program always paints the same bytes.
set(logoDataSource ${CMAKE_CURRENT_BINARY_DIR}/logo_data.cpp)
add_custom_command(OUTPUT ${logoDataSource}
                   COMMAND draw-logo --cpp ${logoDataSource}
                   DEPENDS draw-logo
                   COMMENT "Painting the logo"
                   VERBATIM)
target_sources(torvan_assets PRIVATE ${logoDataSource})
