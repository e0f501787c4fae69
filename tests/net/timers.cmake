vimo_test(test_timers SOURCES test_timers.cpp LIBS net util fake_clock)
