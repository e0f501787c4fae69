vimo_test(test_net SOURCES test_net.cpp LIBS net util fake_socket fake_clock)
vimo_test(test_net_loopback SOURCES test_net_loopback.cpp LIBS net util platform_socket platform_clock)
