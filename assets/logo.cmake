# Until the logo generator lands, the picture is a plain test pattern.
target_sources(torvan_assets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/logo_placeholder.cpp)
