# The Debian package (`cpack -G DEB` in a build folder, or scripts/package): the installed files
# under /usr. Library dependencies come from dpkg-shlibdeps, so they follow what the program
# really links; the sound theme and a Secret Service keyring are recommended, as the program
# runs without them (no sounds, keys not kept). The copyright file, changelog and manual page come
# from Install.cmake; scripts/package checks the result with lintian.
set(VERBASTRA_PACKAGE_MAINTAINER "Verbastra maintainers <maintainers@verbastra.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verbastra)
set(CPACK_PACKAGE_VENDOR Verbastra)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translate or rewrite selected text in any application")
# Lines of at most 80 characters, as Debian's package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Verbastra sits in the tray. Select text anywhere and press a global\n"
  "shortcut: the selection is replaced by its translation, shown in a small\n"
  "popup, or rewritten as a clearer prompt, with a built-in provider or\n"
  "OpenAI, OpenRouter, Groq and Google Gemini.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged under DESTDIR with the package's own prefix, so the install step sees /usr (the menu entry
# names the program by it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VERBASTRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VERBASTRA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, gnome-keyring")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
