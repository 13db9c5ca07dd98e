# Installing vmonedit: the program and its manual page, and a Debian package
# made by CPack from the same rules.
#
#   cmake --install build --prefix /usr/local
#   (cd build && cpack)        # vmonedit_<version>_<arch>.deb

include(GNUInstallDirs)

set(vmonedit_top ${CMAKE_CURRENT_LIST_DIR}/..)

install(TARGETS vmonedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the changelog go in compressed, as man-db and Debian
# expect; -n keeps the name and time out of the gzip header, so that builds
# are reproducible.
find_program(VMONEDIT_GZIP gzip)
set(vmonedit_man ${vmonedit_top}/docs/vmonedit.1)
set(vmonedit_changelog ${vmonedit_top}/packaging/changelog)
set(vmonedit_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vmonedit)
if(VMONEDIT_GZIP)
  set(vmonedit_man_gz ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.1.gz)
  set(vmonedit_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${vmonedit_man_gz}
    COMMAND ${VMONEDIT_GZIP} -9 -n -c ${vmonedit_man} > ${vmonedit_man_gz}
    DEPENDS ${vmonedit_man}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_command(
    OUTPUT ${vmonedit_changelog_gz}
    COMMAND ${VMONEDIT_GZIP} -9 -n -c ${vmonedit_changelog} > ${vmonedit_changelog_gz}
    DEPENDS ${vmonedit_changelog}
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${vmonedit_man_gz} ${vmonedit_changelog_gz})
  install(FILES ${vmonedit_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${vmonedit_changelog_gz} DESTINATION ${vmonedit_docdir})
else()
  install(FILES ${vmonedit_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${vmonedit_changelog} DESTINATION ${vmonedit_docdir})
endif()
# Debian's machine-readable form of LICENSE.
install(FILES ${vmonedit_top}/packaging/copyright DESTINATION ${vmonedit_docdir})

# The changelog's newest entry names the version being built.
file(STRINGS ${vmonedit_changelog} vmonedit_changelog_top LIMIT_COUNT 1)
if(NOT vmonedit_changelog_top MATCHES "^vmonedit \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${vmonedit_changelog_top}")
endif()

# ===== Debian package =======================================================

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vmonedit)
set(CPACK_PACKAGE_VENDOR "vmonedit developers")
set(CPACK_PACKAGE_CONTACT "vmonedit developers <vmonedit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for the monster file of a VARN game")
set(CPACK_PACKAGE_DESCRIPTION "vmonedit lists and edits the monsters in VENEMY.DAT, the monster file of
a VARN game, on an 80 by 25 colour text screen in any xterm-compatible
terminal. Every change is saved at once, atomically.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vmonedit developers <vmonedit@example.org>")
# An editor of a game's data file; the game itself is not in it.
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vmonedit.example.org/")
# The dependencies are read off the program's libraries where dpkg-dev is
# there to do it; otherwise they are named: the C library (the C++ runtime
# is linked into the program), terminfo, and the ACL and extended-attribute
# libraries that saves copy those with.
find_program(VMONEDIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VMONEDIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6, libacl1, libattr1")
endif()
include(CPack)
