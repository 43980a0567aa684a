# Installing the viewer: the program, its desktop entry and its icon (the
# entry names the icon "zol_viewer", found in the hicolor theme).
set_target_properties(ZOL_Viewer PROPERTIES INSTALL_RPATH "${ZOL_INSTALL_RPATH}")
install(TARGETS ZOL_Viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/zol_viewer.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/zol_viewer.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
