# Checks of the manual pages, the bash completion, make demo, make install
# and the Debian package. The last three use this build tree (make
# deb's own build with Debian's flags is package_check.sh without a build
# directory, run by CI); sanitizer and cross builds leave them out, as they
# test no code of their own.
add_test(NAME manpages_lint
  COMMAND sh -c "out=$(mandoc -Tlint \"$@\" 2>&1); status=$?; echo \"$out\"; [ $status = 0 ] && [ -z \"$out\" ]"
          sh ${CMAKE_SOURCE_DIR}/docs/korval.1 ${CMAKE_SOURCE_DIR}/docs/korval-mkbox.1)
add_test(NAME bash_completion
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/completion_check.sh
          ${CMAKE_SOURCE_DIR}/packaging/korval.bash)
set_tests_properties(manpages_lint bash_completion PROPERTIES LABELS "docs;package")
if(NOT KORVAL_SANITIZE AND NOT KORVAL_FUZZ AND NOT KORVAL_TSAN AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME make_install
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/install_check.sh ${CMAKE_SOURCE_DIR}
            ${KORVAL_VERSION} ${CMAKE_BINARY_DIR})
  add_test(NAME deb_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/package_check.sh ${CMAKE_SOURCE_DIR}
            ${KORVAL_VERSION} ${CMAKE_BINARY_DIR})
  add_test(NAME make_demo
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/demo_check.sh ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR})
  # Each runs make or CPack on the build tree (its install_manifest.txt, its
  # build log), one at a time.
  set_tests_properties(make_install deb_package make_demo PROPERTIES LABELS "package"
                       TIMEOUT 300 RESOURCE_LOCK build_tree)
endif()
