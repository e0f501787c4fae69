vimo_test(test_host_clock SOURCES test_host_clock.cpp LIBS platform_clock)
