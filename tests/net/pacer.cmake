vimo_test(test_pacer SOURCES test_pacer.cpp LIBS net util)
