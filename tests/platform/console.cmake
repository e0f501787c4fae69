vimo_test(test_console SOURCES test_console.cpp LIBS platform_console util)
vimo_test(test_glyphs SOURCES test_glyphs.cpp LIBS platform_console util)
vimo_test(test_keys SOURCES test_keys.cpp LIBS platform_console util)
# The terminal backend in a pseudo-terminal, and its pure look-up tables.
vimo_test(test_terminal_output SOURCES test_terminal_output.cpp
    LIBS platform_terminal platform_socket platform_console util)
# The key decoder against the sequences of ncurses' terminal descriptions.
vimo_test(test_keys_terminfo SOURCES test_keys_terminfo.cpp
    LIBS platform_console util platform_terminal)
vimo_test(test_scrollback SOURCES test_scrollback.cpp LIBS platform_console util)
