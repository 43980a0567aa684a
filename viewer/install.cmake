# SPDX-License-Identifier: MIT
# Installing the viewer: the program, its desktop entry and its icon in the
# hicolor theme (the entry names it "zol_viewer"): resources/zol_viewer.svg as
# the scalable icon and PNGs rendered from it at the usual sizes by
# rsvg-convert (package librsvg2-bin). Without rsvg-convert only the scalable
# icon and the 32 x 32 one of the window are installed.
set_target_properties(ZOL_Viewer PROPERTIES INSTALL_RPATH "${ZOL_INSTALL_RPATH}")
install(TARGETS ZOL_Viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/zol_viewer.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(_zol_icon_svg ${CMAKE_CURRENT_LIST_DIR}/resources/zol_viewer.svg)
set(_zol_icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${_zol_icon_svg} DESTINATION ${_zol_icon_dir}/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(_zol_icons)
  foreach(size 16 32 48 64 128 256)
    set(_png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/zol_viewer.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_zol_icon_svg}
      DEPENDS ${_zol_icon_svg} VERBATIM)
    list(APPEND _zol_icons ${_png})
    install(FILES ${_png} DESTINATION ${_zol_icon_dir}/${size}x${size}/apps)
  endforeach()
  add_custom_target(zol_viewer_icons ALL DEPENDS ${_zol_icons})
else()
  message(STATUS "rsvg-convert not found: the viewer's icon is installed at 32 x 32 and scalable only")
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/zol_viewer.png DESTINATION ${_zol_icon_dir}/32x32/apps)
endif()
