# Install rules: the libraries, the public headers under include/talvern (the umbrellas talvern.h,
# rt.h and console.h, and beside them the headers in their folders, which include each other by
# relative paths; no internal/ header), the CMake package Talvern (targets Talvern::talvern,
# Talvern::runtime, Talvern::office and, when built, Talvern::console) with its version file,
# talvern.pc and talvern-console.pc.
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
set(umbrellas include/talvern/talvern.h include/talvern/rt.h)
if(TARGET talvern_console)
  list(APPEND umbrellas include/talvern/console.h)
endif()
install(FILES ${umbrellas} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvern)
install(FILES runtime/rt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvern/runtime)
foreach(dir IN LISTS header_dirs)
  get_filename_component(parent ${dir} DIRECTORY)
  install(DIRECTORY ${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvern/${parent}
          FILES_MATCHING PATTERN "*.h" PATTERN internal EXCLUDE)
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
# From lib/pkgconfig, or lib/x86_64-linux-gnu/pkgconfig, back to the prefix.
file(RELATIVE_PATH TALVERN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TALVERN_PC_TO_PREFIX "${TALVERN_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvern.pc.in ${CMAKE_CURRENT_BINARY_DIR}/talvern.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvern.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET talvern_console)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/talvern-console.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/talvern-console.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvern-console.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
