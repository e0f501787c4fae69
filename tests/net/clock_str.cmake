vimo_test(test_clock_str SOURCES test_clock_str.cpp LIBS net util fake_clock)
