# Installing the client (make install, make uninstall) and its Debian
# package (make package), from CMake's install rules.
include(GNUInstallDirs)

install(TARGETS vimo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/vimo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/examples/Vimo.INI
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's version is the program's own, "v3.00" in the source.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/util/settings.h version_line REGEX "kVersion = \"v")
string(REGEX REPLACE ".*\"v([0-9.]+)\".*" "\\1" VIMO_VERSION "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vimo)
set(CPACK_PACKAGE_VERSION ${VIMO_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vimo maintainers <maintainers@vimo.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small full-screen IRC client for one server and one channel")
set(CPACK_PACKAGE_DESCRIPTION
  "vimo connects to one IRC server and sits in one channel, full-screen in a
terminal: the channel's names across the top, a coloured, scrolling message
window, a clock, and a three-row input line at the bottom. It answers the
server's PINGs and the usual CTCP queries by itself, and can keep a
transcript of every protocol line it sends and receives.

Its settings come from a small key=value file; the manual page and an
example settings file are included.")
# The runtime dependencies worked out from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtls is loaded only for a TLS connection, so it is recommended, not required.
if(LIBTLS_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${LIBTLS_PACKAGE})
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
