vimo_test(test_file_helpers SOURCES test_file_helpers.cpp LIBS util platform_files)
# The retry rule needs a host that refuses on demand: the fake file layer.
vimo_test(test_file_helpers_retry SOURCES test_file_helpers_retry.cpp LIBS util fake_files)
