# cmake -DBUILD=DIR -P uninstall.cmake: removes every file that install.cmake
# recorded in BUILD/installed-files.txt, and then that record.
set(record "${BUILD}/installed-files.txt")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "nothing to uninstall: no ${record}, the list that make install writes")
endif()
file(STRINGS "${record}" installed)
list(REMOVE_DUPLICATES installed)
set(folders "")
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# A folder named after the program (the documents') holds only its files:
# it goes when it is empty now. Shared folders such as bin stay.
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "vimo" AND IS_DIRECTORY "${folder}")
    # rmdir leaves a folder that still holds anything.
    execute_process(COMMAND rmdir -- "${folder}" ERROR_QUIET)
  endif()
endforeach()
file(REMOVE "${record}")
