# What `cmake --install` puts under the prefix: the program, its application-menu entry, its
# AppStream description, its icon in the hicolor theme (the source and the rendered sizes), its
# manual page and the package documents (copyright, written by the front-end build, and changelog).
include(GNUInstallDirs)

set(APP_ID com.verbastra.app)
install(TARGETS verbastra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The menu entry names the program by its full path: KDE Plasma offers its keystroke and window
# list interfaces (X-KDE-Wayland-Interfaces) only to the executable an entry's Exec names so. The
# path is known at install time (`cmake --install --prefix`, or the package's /usr with CPack's
# DESTDIR staging).
install(CODE "
  set(VERBASTRA_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/verbastra\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/${APP_ID}.desktop.in\" \"${CMAKE_BINARY_DIR}/${APP_ID}.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/${APP_ID}.desktop\")
")

# The home page is on the deployment's domain (a host name, optionally with a port).
set(VERBASTRA_DEFAULT_DOMAIN verbastra.com)
if(VERBASTRA_DOMAIN)
  set(homepage_domain "${VERBASTRA_DOMAIN}")
else()
  set(homepage_domain ${VERBASTRA_DEFAULT_DOMAIN})
endif()
if(NOT homepage_domain MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
  message(FATAL_ERROR "VERBASTRA_DOMAIN must be a host name (letters, digits, dots, hyphens, an optional :port)")
endif()
set(VERBASTRA_HOMEPAGE "https://${homepage_domain}/")
configure_file(${CMAKE_SOURCE_DIR}/data/${APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(ICON_THEME_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${APP_ICON_SOURCE} DESTINATION ${ICON_THEME_DIR}/scalable/apps RENAME ${APP_ID}.svg)
foreach(size IN LISTS APP_ICON_SIZES)
  install(FILES ${APP_ICON_DIR}/${size}x${size}/${APP_ID}.png DESTINATION ${ICON_THEME_DIR}/${size}x${size}/apps)
endforeach()

# The changelog's newest entry must be this version's: a release without its entry is an error.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^verbastra \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for ${PROJECT_VERSION} at its top")
endif()

# Compressed as Debian's tools expect: maximum compression, no name or time stamp in the header,
# so that the same sources give the same package.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(PACKAGE_DOCS_DIR ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/verbastra.1.in ${PACKAGE_DOCS_DIR}/verbastra.1 @ONLY)
# The package's version has no Debian revision (a native package): its changelog is changelog.gz.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${PACKAGE_DOCS_DIR}/changelog COPYONLY)
set(compressed_docs)
foreach(doc verbastra.1 changelog)
  add_custom_command(
    OUTPUT ${PACKAGE_DOCS_DIR}/${doc}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -k -f ${PACKAGE_DOCS_DIR}/${doc}
    DEPENDS ${PACKAGE_DOCS_DIR}/${doc}
    COMMENT "Compressing ${doc}"
    VERBATIM)
  list(APPEND compressed_docs ${PACKAGE_DOCS_DIR}/${doc}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PACKAGE_DOCS_DIR}/verbastra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${PACKAGE_DOCS_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
