vimo_test(test_screen SOURCES test_screen.cpp LIBS shell net util platform_console fake_clock)
vimo_test(test_event_view SOURCES test_event_view.cpp
    LIBS shell engine net util platform_console fake_socket fake_clock platform_files)
# The icon test looks for a file next to the test program in the fake file layer.
vimo_test(test_title SOURCES test_title.cpp LIBS shell util platform_args fake_files fake_title)
# The line editor and the input history: pure code over the key decoder.
vimo_test(test_line_editor SOURCES test_line_editor.cpp LIBS shell platform_console util)
vimo_test(test_input_history SOURCES test_input_history.cpp LIBS shell util)
# The same screen at other terminal sizes, resized through the fake terminal.
vimo_test(test_screen_size SOURCES test_screen_size.cpp
    LIBS shell engine net util fake_terminal platform_console fake_socket fake_clock
    platform_files platform_signals platform_args fake_title)
