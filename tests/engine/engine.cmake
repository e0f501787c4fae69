vimo_test(test_parser SOURCES test_parser.cpp LIBS engine util)
# The highlight rule: a pure function over the text and the nick.
vimo_test(test_mention SOURCES test_mention.cpp LIBS engine util)
vimo_test(test_tags SOURCES test_tags.cpp LIBS engine util)
foreach(name dispatcher commands session_log user_replies connection negotiation)
  vimo_test(test_${name} SOURCES test_${name}.cpp engine_session.cpp engine_events.cpp
      LIBS engine net util fake_socket fake_clock platform_files)
endforeach()
# Against a real server: ngircd, started and stopped by the test itself.
vimo_test(test_ngircd SOURCES test_ngircd.cpp engine_events.cpp
    LIBS engine net util platform_socket platform_resolve platform_clock platform_files)
