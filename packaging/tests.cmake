# Checks of the manual pages, the bash completion, make install and make
# deb. The last two build the program again in scratch directories (about a
# minute); sanitizer builds leave them out, as they test no code of their own.
add_test(NAME manpages_lint
  COMMAND sh -c "out=$(mandoc -Tlint \"$@\" 2>&1); status=$?; echo \"$out\"; [ $status = 0 ] && [ -z \"$out\" ]"
          sh ${CMAKE_SOURCE_DIR}/docs/korval.1 ${CMAKE_SOURCE_DIR}/docs/korval-mkbox.1)
add_test(NAME bash_completion
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/completion_check.sh
          ${CMAKE_SOURCE_DIR}/packaging/korval.bash)
set_tests_properties(manpages_lint bash_completion PROPERTIES LABELS "docs;package")
if(NOT KORVAL_SANITIZE AND NOT KORVAL_FUZZ)
  add_test(NAME make_install
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/install_check.sh ${CMAKE_SOURCE_DIR}
            ${KORVAL_VERSION})
  add_test(NAME make_deb
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/package_check.sh ${CMAKE_SOURCE_DIR}
            ${KORVAL_VERSION})
  set_tests_properties(make_install make_deb PROPERTIES LABELS "package" TIMEOUT 900)
endif()
