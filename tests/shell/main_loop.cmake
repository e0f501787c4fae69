vimo_test(test_main_loop SOURCES test_main_loop.cpp
    LIBS shell engine net util platform_console fake_terminal fake_socket fake_clock
    platform_files platform_signals)
