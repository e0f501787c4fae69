vimo_test(test_main_loop SOURCES test_main_loop.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket fake_clock
    platform_files platform_signals platform_args fake_title)
vimo_test(test_reconnect SOURCES test_reconnect.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket fake_clock
    platform_files platform_signals platform_args fake_title)
# Completion reads the command table, whose /quit goes through the main loop.
vimo_test(test_completion SOURCES test_completion.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket fake_clock
    platform_files platform_signals platform_args fake_title)
