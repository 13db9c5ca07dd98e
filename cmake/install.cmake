# Installing vmonedit: the program and its manual page. The Debian package
# (debian/) is built from the same rules, and adds the copyright file and
# the changelog.
#
#   cmake --install build --prefix /usr/local

include(GNUInstallDirs)

set(vmonedit_top ${CMAKE_CURRENT_LIST_DIR}/..)

install(TARGETS vmonedit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page names the project's addresses (cmake/addresses.cmake), and
# goes in compressed, as man-db expects; -n keeps the name and time out of the
# gzip header, so that builds are reproducible.
set(vmonedit_man ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.1)
configure_file(${vmonedit_top}/docs/vmonedit.1 ${vmonedit_man} @ONLY)
find_program(VMONEDIT_GZIP gzip)
if(VMONEDIT_GZIP)
  set(vmonedit_man_gz ${CMAKE_CURRENT_BINARY_DIR}/vmonedit.1.gz)
  add_custom_command(
    OUTPUT ${vmonedit_man_gz}
    COMMAND ${VMONEDIT_GZIP} -9 -n -c ${vmonedit_man} > ${vmonedit_man_gz}
    DEPENDS ${vmonedit_man}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${vmonedit_man_gz})
  install(FILES ${vmonedit_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${vmonedit_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The changelog's newest entry names the version being built. A release
# tarball has no debian/: the source package brings it.
if(EXISTS ${vmonedit_top}/debian/changelog)
  file(STRINGS ${vmonedit_top}/debian/changelog vmonedit_changelog_top LIMIT_COUNT 1)
  if(NOT vmonedit_changelog_top MATCHES "^vmonedit \\(${PROJECT_VERSION}-[0-9]+\\) ")
    message(WARNING "debian/changelog does not begin with version ${PROJECT_VERSION}: ${vmonedit_changelog_top}")
  endif()
endif()
