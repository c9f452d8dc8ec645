# Install rules: the libraries, the public headers under include/talvern (folders kept, so the
# library's own includes resolve), the CMake package Talvern (targets Talvern::talvern,
# Talvern::runtime, Talvern::office and, when built, Talvern::console) with its version file, and talvern.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(talvern_targets talvern talvern_runtime)
foreach(component talvern_office talvern_console)
  if(TARGET ${component})
    list(APPEND talvern_targets ${component})
  endif()
endforeach()
install(TARGETS ${talvern_targets} EXPORT TalvernTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET talvern_cli)
  install(TARGETS talvern_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(header_dirs runtime/core runtime/rtl runtime/dbf source)
if(TARGET talvern_office)
  list(APPEND header_dirs runtime/office)
endif()
if(TARGET talvern_console)
  list(APPEND header_dirs runtime/console)
endif()
install(FILES runtime/rt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvern/runtime)
foreach(dir IN LISTS header_dirs)
  get_filename_component(parent ${dir} DIRECTORY)
  install(DIRECTORY ${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvern/${parent}
          FILES_MATCHING PATTERN "*.h")
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Talvern)
install(EXPORT TalvernTargets NAMESPACE Talvern:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TalvernConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/TalvernConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
# 0.x: a minor version may change the API, so only the same minor version is compatible.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TalvernConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TalvernConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TalvernConfigVersion.cmake
        DESTINATION ${config_dir})

if(TALVERN_BRIDGE STREQUAL "embedded")
  set(TALVERN_PC_CLIENT_LIB "-lmariadbd")
else()
  set(TALVERN_PC_CLIENT_LIB "-lmariadb")
endif()
set(TALVERN_PC_OFFICE_LIBS "")
if(TARGET talvern_office)
  set(TALVERN_PC_OFFICE_LIBS "-ltalvern_office -lxlsxwriter -lzip")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvern.pc.in ${CMAKE_CURRENT_BINARY_DIR}/talvern.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvern.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
