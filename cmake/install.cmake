# cmake -DBUILD=DIR -DPREFIX=DIR -P install.cmake: the install rules of the
# build tree BUILD (cmake --install) into PREFIX under the environment's
# DESTDIR. Every path written, DESTDIR included, is added to
# BUILD/installed-files.txt for uninstall.cmake: CMake's own
# install_manifest.txt leaves DESTDIR out, and CPack overwrites it.
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "install failed")
endif()
file(STRINGS "${BUILD}/install_manifest.txt" written)
set(record "")
foreach(path IN LISTS written)
  string(APPEND record "$ENV{DESTDIR}${path}\n")
endforeach()
file(APPEND "${BUILD}/installed-files.txt" "${record}")
