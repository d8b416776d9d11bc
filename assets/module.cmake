# Until the composer lands, the built-in module is empty and the show runs silent.
target_sources(torvan_assets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/built_in_module_placeholder.cpp)
