vimo_test(test_main_loop SOURCES test_main_loop.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket fake_clock
    platform_files platform_signals platform_args fake_title)
