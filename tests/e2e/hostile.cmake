# The client against hostile and faulty servers and peers, and its memory
# over a long session. The test that waits out the client's 60-second line
# limit runs beside the others.
if(TARGET vimo)
  vimo_e2e_test(e2e_hostile test_hostile.SlowLines test_hostile.HugeAndRandomLines
    test_hostile.FaultyServers test_hostile.Floods)
  vimo_e2e_test(e2e_hostile_unended test_hostile.UnendedLines)
  vimo_e2e_test(e2e_memory test_hostile.Memory)
endif()
