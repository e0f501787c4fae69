# The session over simulated days brings its own host clock, one whose
# tick count starts again every day, so it links no clock fake.
vimo_test(test_days SOURCES test_days.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket
    platform_files platform_signals platform_args fake_title)
