# Installation (make install, PREFIX and DESTDIR through the Makefile) and
# the Debian package (make deb, CPack's DEB generator).
include(GNUInstallDirs)

# The version comes from the program's own text "V1.3".
file(STRINGS ${CMAKE_SOURCE_DIR}/report/version.h KORVAL_VERSION_LINE
     REGEX "Version = \"V[0-9.]+\"")
string(REGEX REPLACE ".*\"V([0-9.]+)\".*" "\\1" KORVAL_VERSION "${KORVAL_VERSION_LINE}")
set(KORVAL_MAINTAINER "KORVAL developers <korval@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

install(TARGETS korval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET korval-mkbox)
  install(TARGETS korval-mkbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages are installed compressed, without name and time stamp in the
# gzip header, so the package is reproducible.
set(KORVAL_MANPAGES)
foreach(page korval-mkbox.1 changelog)
  if(page STREQUAL "changelog")
    set(source ${CMAKE_SOURCE_DIR}/packaging/changelog)
  else()
    set(source ${CMAKE_SOURCE_DIR}/docs/${page})
  endif()
  set(gz ${CMAKE_BINARY_DIR}/gz/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${gz}
    DEPENDS ${source} VERBATIM)
  list(APPEND KORVAL_MANPAGES ${gz})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${KORVAL_MANPAGES})
install(FILES ${CMAKE_BINARY_DIR}/gz/korval-mkbox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# korval's own page names the installed program and documents, so it is
# made for the prefix at install time.
install(CODE "set(KORVAL_MANPAGE_SOURCE \"${CMAKE_SOURCE_DIR}/docs/korval.1\")
  set(KORVAL_MANPAGE_WORK \"${CMAKE_BINARY_DIR}/gz\")
  set(KORVAL_MANPAGE_DIR \"${CMAKE_INSTALL_MANDIR}/man1\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/packaging/manpage.cmake)

# The README with what it links, in the same places relative to it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB KORVAL_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md
     ${CMAKE_SOURCE_DIR}/docs/*.json ${CMAKE_SOURCE_DIR}/docs/*.png ${CMAKE_SOURCE_DIR}/docs/*.yml)
install(FILES ${KORVAL_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/korval.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME korval)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korval)
set(CPACK_PACKAGE_VERSION ${KORVAL_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVAL developers")
set(CPACK_PACKAGE_CONTACT "${KORVAL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run times of the messages of a VOLP mailbox")
set(CPACK_PACKAGE_DESCRIPTION
    "KORVAL reads the installation of a VOLP mailbox, a German bulletin board\n"
    "system on the VolpNet network, and reports how long personal and public\n"
    "messages are under way, by hour of writing and of the exchange. It never\n"
    "changes the box's files. A check for Nagios, Icinga and other monitoring\n"
    "systems judges the mean run time. korval-mkbox writes demo boxes.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
