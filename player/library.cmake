# The installed libraries: torvanxm (torvanxm.h) and torvanxm-device (torvanxm_device.h), each
# static and shared, built from the same sources as torvan_player and torvan_device but with
# only the operations of their headers visible: compiled with hidden visibility, and the static
# archives hold one relocatable object in which every other symbol is local.
# `cmake --install build --component library` installs them with their headers and pkg-config
# files (torvanxm.pc, torvanxm-device.pc; torvanxm-static.pc and torvanxm-device-static.pc name the
# archives by path, so that `pkg-config --static` links them even where the shared ones sit beside).
include(GNUInstallDirs)
set(hiddenOptions -fvisibility=hidden -fvisibility-inlines-hidden)
set(libraryDir ${CMAKE_BINARY_DIR}/lib) # not beside the programs: a shared library is executable

# A static archive of `objectsTarget` whose symbols outside the header are local.
function(add_localized_archive name objectsTarget)
    set(archive ${libraryDir}/lib${name}.a)
    set(object ${CMAKE_BINARY_DIR}/${name}_all.o)
    add_custom_command(
        OUTPUT ${archive}
        COMMAND ${CMAKE_LINKER} -r -o ${object} $<TARGET_OBJECTS:${objectsTarget}>
        COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${object}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        COMMAND ${CMAKE_AR} rcs ${archive} ${object}
        DEPENDS $<TARGET_OBJECTS:${objectsTarget}>
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Archiving lib${name}.a with its internals local")
    add_custom_target(${name}_static ALL DEPENDS ${archive})
    install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
endfunction()

add_library(torvanxm_objects OBJECT ${playerSources})
set_target_properties(torvanxm_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(torvanxm_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(torvanxm_objects PRIVATE ${hiddenOptions} ${torvanxmVersion})

add_library(torvanxm SHARED $<TARGET_OBJECTS:torvanxm_objects>)
set_target_properties(torvanxm PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${libraryDir} VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                          LINKER_LANGUAGE CXX)
target_include_directories(torvanxm INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/player>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_localized_archive(torvanxm torvanxm_objects)

add_library(torvanxm_device_objects OBJECT ${deviceSources})
set_target_properties(torvanxm_device_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(torvanxm_device_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(torvanxm_device_objects PRIVATE ${hiddenOptions})
target_link_libraries(torvanxm_device_objects PRIVATE PkgConfig::SDL2)

add_library(torvanxm-device SHARED $<TARGET_OBJECTS:torvanxm_device_objects>)
set_target_properties(torvanxm-device PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${libraryDir} VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                                 LINKER_LANGUAGE CXX)
target_link_libraries(torvanxm-device PUBLIC torvanxm PRIVATE PkgConfig::SDL2 Threads::Threads)
add_localized_archive(torvanxm-device torvanxm_device_objects)

install(TARGETS torvanxm torvanxm-device LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES player/torvanxm.h player/torvanxm_device.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT library)
foreach(pc torvanxm torvanxm-device torvanxm-static torvanxm-device-static)
    configure_file(player/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
endforeach()

# The CMake package: find_package(torvanxm 1.2 CONFIG) in a project built against the installed
# prefix gives the imported targets torvanxm::torvanxm and torvanxm::device (player/
# torvanxmConfig.cmake.in), with a version file that accepts any 1.x from 1.2 on.
include(CMakePackageConfigHelpers)
set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/torvanxm)
file(RELATIVE_PATH packagePrefixFromConfig /prefix/${packageDir} /prefix) # e.g. ../../..
configure_file(player/torvanxmConfig.cmake.in ${CMAKE_BINARY_DIR}/torvanxmConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/torvanxmConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/torvanxmConfig.cmake ${CMAKE_BINARY_DIR}/torvanxmConfigVersion.cmake
        DESTINATION ${packageDir} COMPONENT library)
