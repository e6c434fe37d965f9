# Installation (`make install`, honouring PREFIX and DESTDIR) and the Debian package
# (`make package`). Everything is installed under the prefix: the program, its desktop entry,
# its icon in the hicolor theme and its AppStream metainfo.
include(GNUInstallDirs)

set(SCRIVLET_APP_ID net.scrivlet.Scrivlet)

install(TARGETS scrivlet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/${SCRIVLET_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/scrivlet.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${SCRIVLET_APP_ID}.svg)
install(FILES ${CMAKE_SOURCE_DIR}/resources/${SCRIVLET_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivlet)
set(CPACK_PACKAGE_VENDOR "The Scrivlet developers")
set(CPACK_PACKAGE_CONTACT "The Scrivlet developers <scrivlet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write small blogs in Markdown and publish them over SSH")
set(CPACK_PACKAGE_DESCRIPTION
  "Scrivlet keeps small blogs in a local database, previews articles written in Markdown \
and publishes them, with their images and an RSS feed, to your own web server over SSH/SFTP.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries the program links come from dpkg-shlibdeps. What it loads at run time without
# linking is named here: Qt's platform and SVG plugins, WebEngine's helper process and
# resources, and ssh-keygen for new key pairs; the keychain is a Secret Service provider.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6svg6, libqt6webenginecore6-bin, openssh-client")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnome-keyring)
include(CPack)
