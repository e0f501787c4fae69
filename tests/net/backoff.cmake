vimo_test(test_backoff SOURCES test_backoff.cpp LIBS net util)
