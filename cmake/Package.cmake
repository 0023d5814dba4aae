# The Debian package of the install (cmake --build build --target package,
# or cpack in the build folder): linkinit_VERSION-RELEASE_ARCH.deb under
# /usr, with the dependencies dpkg-shlibdeps finds for the command, and the
# copyright file and changelog Debian policy asks for in its doc folder.
set(LINKINIT_PACKAGE_MAINTAINER "linkinit maintainers <maintainers@users.noreply.c-seed-c0fc9a7e.example>"
    CACHE STRING "The Debian package's maintainer")
set(LINKINIT_PACKAGE_RELEASE 1 CACHE STRING "The Debian package's revision")
set(LINKINIT_DEB_VERSION ${PROJECT_VERSION}-${LINKINIT_PACKAGE_RELEASE})

# The changelog is dated with the configure run (or SOURCE_DATE_EPOCH, for
# a reproducible package) and compressed as policy wants it.
string(TIMESTAMP LINKINIT_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(deb ${CMAKE_BINARY_DIR}/package/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${deb}/changelog @ONLY)
add_custom_command(OUTPUT ${deb}/changelog.Debian.gz ${deb}/changelog.gz
  COMMAND sh -c "gzip -9 -n -c '${deb}/changelog' > '${deb}/changelog.Debian.gz'"
  COMMAND sh -c "gzip -9 -n -c '${CMAKE_SOURCE_DIR}/CHANGELOG.md' > '${deb}/changelog.gz'"
  DEPENDS ${deb}/changelog ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  COMMENT "the package's changelogs"
  VERBATIM)
add_custom_target(linkinit_package_docs ALL DEPENDS ${deb}/changelog.Debian.gz ${deb}/changelog.gz)
install(FILES ${deb}/changelog.Debian.gz ${deb}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The i686 images and libraries are in an amd64 package on purpose: they
# are the firmware the command runs and a firmware build links.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME linkinit)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkinit)
set(CPACK_PACKAGE_VENDOR "The linkinit developers")
set(CPACK_PACKAGE_CONTACT "${LINKINIT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "link initialisation module of a two-socket server platform")
set(CPACK_PACKAGE_DESCRIPTION "The link initialisation module of a two-socket, two-I/O-hub server
platform, as firmware: it finds the platform's agents and links, programs
the link rates, asks for the resets that make them take effect and
programs the fabric.

This package holds the module for i686 boot firmware (its C header, its
static libraries for a release and a serial trace build, found by CMake and
pkg-config, and its flat images) and the linkinit command, which boots,
traces and replays the module on a simulated platform, under an emulator
or in QEMU behind an example boot firmware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)  # the command; the i686 images keep their symbols for gdb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LINKINIT_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-system-x86, graphviz, python3, llvm-14")
# The debugger --gdb serves, and what loads the completion the package ships.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gdb, bash-completion")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 8)
include(CPack)
