# A session that loses its connection. The silent link waits out the
# 180 seconds of silence in real time, beside the others.
if(TARGET vimo)
  vimo_e2e_test(e2e_reconnect_restart test_reconnect.RestartedServer)
  vimo_e2e_test(e2e_reconnect_fake_server test_reconnect.FakeServer)
  vimo_e2e_test(e2e_reconnect_silent_link test_reconnect.SilentLink)
  set_tests_properties(e2e_reconnect_silent_link PROPERTIES TIMEOUT 420)
endif()
