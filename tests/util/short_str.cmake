vimo_test(test_short_str SOURCES test_short_str.cpp LIBS util)
