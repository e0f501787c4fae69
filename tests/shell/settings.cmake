# The settings module is built from its source here, so its test needs only
# the layers it uses (util, the host's files, and a fake
# environment that decides where the user's config folder is).
vimo_test(test_settings
  SOURCES test_settings.cpp ${CMAKE_SOURCE_DIR}/src/shell/settings.cpp
  LIBS util platform_files fake_env)
