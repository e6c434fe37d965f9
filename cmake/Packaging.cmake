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

# Debian's documentation of the package: its copyright, its changelog and a manual page,
# compressed as Debian policy asks (no name or time in the gzip header, so two builds give the
# same bytes).
set(SCRIVLET_MAINTAINER "The Scrivlet developers <developers@scrivlet.net>"
  CACHE STRING "Maintainer of the Debian package: name <address>")
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in
  ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/scrivlet.1
  ${CMAKE_BINARY_DIR}/debian/scrivlet.1 @ONLY)
foreach(_file changelog scrivlet.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/${_file}.gz
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/debian/${_file} > ${CMAKE_BINARY_DIR}/debian/${_file}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/debian/${_file} VERBATIM)
endforeach()
add_custom_target(scrivlet_debian_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_BINARY_DIR}/debian/scrivlet.1.gz)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scrivlet)
install(FILES ${CMAKE_BINARY_DIR}/debian/scrivlet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivlet)
set(CPACK_PACKAGE_VENDOR "The Scrivlet developers")
set(CPACK_PACKAGE_CONTACT "${SCRIVLET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write small blogs in Markdown and publish them over SSH")
set(CPACK_PACKAGE_DESCRIPTION "Scrivlet keeps small blogs in a local database: their articles,
written in Markdown, their images, page template and style sheet.
It previews each article as a reader will see it and publishes the
blog, with an RSS feed, to your own web server over SSH/SFTP, with a
key whose passphrase stays in the desktop keychain.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries the program links come from dpkg-shlibdeps, and with WebEngine's its helper
# process and resources (libqt6webenginecore6-bin). What it loads at run time without linking
# is named here: Qt's platform and SVG plugins, and ssh-keygen for new key pairs; the keychain
# is a Secret Service provider.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, openssh-client")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnome-keyring)
include(CPack)
