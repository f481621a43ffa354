# Installs korval's manual page with the paths of the prefix it is
# installed under: the source names /usr/local/... (make install's
# default); the Debian package's page names /usr/..., a PREFIX= install's
# its own. Run by cmake --install and by CPack (both give the prefix as
# CMAKE_INSTALL_PREFIX; file(INSTALL) adds DESTDIR and records the file in
# the install manifest), with KORVAL_MANPAGE_SOURCE, KORVAL_MANPAGE_WORK
# and KORVAL_MANPAGE_DIR (relative to the prefix) set by install.cmake.
file(READ "${KORVAL_MANPAGE_SOURCE}" page)
string(REPLACE "/usr/local/" "${CMAKE_INSTALL_PREFIX}/" page "${page}")
string(RANDOM LENGTH 10 tag)
set(work "${KORVAL_MANPAGE_WORK}/install-${tag}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/korval.1" "${page}")
execute_process(COMMAND gzip -9n -c "${work}/korval.1" OUTPUT_FILE "${work}/korval.1.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "gzip of the manual page failed: ${status}")
endif()
file(INSTALL "${work}/korval.1.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KORVAL_MANPAGE_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${work}")
