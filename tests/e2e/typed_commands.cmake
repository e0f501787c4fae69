# The typed commands and Tab completion against the real ngircd.
if(TARGET vimo)
  vimo_e2e_test(e2e_commands test_commands)
endif()
