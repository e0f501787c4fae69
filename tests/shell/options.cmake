# The command line over the settings file, built from the two modules'
# sources: real files, a fake environment (the login name) and a fake prompt
# that answers for the user.
vimo_test(test_options
  SOURCES test_options.cpp ${CMAKE_SOURCE_DIR}/src/shell/options.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/settings.cpp
  LIBS util platform_files platform_args fake_env fake_prompt)
target_compile_definitions(test_options PRIVATE ${VIMO_INSTALL_DEFINITIONS})
