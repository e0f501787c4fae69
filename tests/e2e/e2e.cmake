# End-to-end tests in Python, on Debian's interpreter (it has python3-pyte).
set(VIMO_PYTHON /usr/bin/python3)
set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})

# vimo_e2e_test(NAME MODULE ...): one CTest test running unittest. With
# the client target present the tests get its path and never skip.
function(vimo_e2e_test name)
  add_test(NAME ${name} COMMAND ${VIMO_PYTHON} -B -m unittest -v ${ARGN}
    WORKING_DIRECTORY ${e2e_dir})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(TARGET vimo)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "VIMO_BIN=$<TARGET_FILE:vimo>")
  endif()
endfunction()

# The test terminal, the fake server and the demo's server and peer need
# no client binary; the demo test drives the client too when it exists.
vimo_e2e_test(e2e_vt test_vt)
vimo_e2e_test(e2e_fake_ircd test_fake_ircd)
vimo_e2e_test(e2e_demo test_demo)

if(TARGET vimo)
  vimo_e2e_test(e2e_client test_client)
  vimo_e2e_test(e2e_real_server test_real_server)
  vimo_e2e_test(e2e_channel_events test_channel_events)
endif()

if(TARGET vimo)
  vimo_e2e_test(e2e_scrollback test_scrollback)
endif()

# Over TLS and IPv6 against the real ngircd.
if(TARGET vimo)
  vimo_e2e_test(e2e_tls test_tls)
endif()

# The command-line options, against the fake server and the real ngircd.
if(TARGET vimo)
  vimo_e2e_test(e2e_options test_options)
endif()

# SASL against InspIRCd and Anope services, started once for the module.
if(TARGET vimo)
  vimo_e2e_test(e2e_sasl test_sasl)
endif()
