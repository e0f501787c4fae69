vimo_test(test_net SOURCES test_net.cpp LIBS net util fake_socket fake_clock)
vimo_test(test_net_loopback SOURCES test_net_loopback.cpp
    LIBS net util platform_socket platform_resolve platform_clock ${LIBTLS_LIBRARY})
# Real sockets, made-up names: the fake resolver comes before the sockets.
vimo_test(test_dial_loopback SOURCES test_dial_loopback.cpp
    LIBS net util fake_resolve platform_socket platform_clock)
