# SPDX-License-Identifier: MIT
# What programs built on the library get from `cmake --install`: the shared
# library with its soname link and development link, the public headers, a
# pkg-config file (zol-api) and a CMake package (find_package(ZOL_API), target
# ZOL::API). Nothing else of api/ is installed.
include(CMakePackageConfigHelpers)

set(ZOL_API_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZOL_API)

install(TARGETS ZOL_API EXPORT ZOL_APITargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ZOL_APITargets NAMESPACE ZOL:: DESTINATION ${ZOL_API_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZOL_APIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZOL_APIConfig.cmake
  INSTALL_DESTINATION ${ZOL_API_CMAKE_DIR})
# The library's ABI changes only with its major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZOL_APIConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOL_APIConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ZOL_APIConfigVersion.cmake
  DESTINATION ${ZOL_API_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that the tree
# works wherever it was installed (cmake --install --prefix, DESTDIR).
function(zol_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(ZOL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${ZOL_PC_DIR}")
  set(ZOL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _zol_pc_up /${ZOL_PC_DIR} /)
  string(REGEX REPLACE "/$" "" _zol_pc_up "${_zol_pc_up}")
  set(ZOL_PC_PREFIX "\${pcfiledir}/${_zol_pc_up}")
endif()
zol_pc_path(ZOL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
zol_pc_path(ZOL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zol-api.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zol-api.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zol-api.pc DESTINATION ${ZOL_PC_DIR})
