# What `cmake --install` puts under the prefix: the program, its application-menu entry, its
# AppStream description and its icon in the hicolor theme (the source and the rendered sizes).
include(GNUInstallDirs)

set(APP_ID com.verbastra.app)
install(TARGETS verbastra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/data/${APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(ICON_THEME_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${APP_ICON_SOURCE} DESTINATION ${ICON_THEME_DIR}/scalable/apps RENAME ${APP_ID}.svg)
foreach(size IN LISTS APP_ICON_SIZES)
  install(FILES ${APP_ICON_DIR}/${size}x${size}/${APP_ID}.png DESTINATION ${ICON_THEME_DIR}/${size}x${size}/apps)
endforeach()
