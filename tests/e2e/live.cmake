# Keys and the screen while the server stalls in a line or reads nothing;
# the second waits out the 60 seconds a line has to be taken, beside the
# others.
if(TARGET vimo)
  vimo_e2e_test(e2e_live_stalled test_live.StalledLine)
  vimo_e2e_test(e2e_live_not_reading test_live.NotReading)
endif()
