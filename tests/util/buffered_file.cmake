vimo_test(test_buffered_file SOURCES test_buffered_file.cpp LIBS util platform_files)
