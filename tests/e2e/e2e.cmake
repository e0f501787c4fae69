# End-to-end tests in Python, on Debian's interpreter (it has python3-pyte).
set(VIMO_PYTHON /usr/bin/python3)
set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})

# vimo_e2e_test(NAME MODULE.Class ...): one CTest test running unittest.
function(vimo_e2e_test name)
  add_test(NAME ${name} COMMAND ${VIMO_PYTHON} -B -m unittest -v ${ARGN}
    WORKING_DIRECTORY ${e2e_dir})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# The test terminal and the fake server need no client binary.
vimo_e2e_test(e2e_vt test_vt)
vimo_e2e_test(e2e_fake_ircd test_fake_ircd)

if(TARGET vimo)
  vimo_e2e_test(e2e_client test_client)
  set_tests_properties(e2e_client PROPERTIES
    ENVIRONMENT "VIMO_BIN=$<TARGET_FILE:vimo>;VIMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
