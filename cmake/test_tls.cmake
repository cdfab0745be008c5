# Tests of the updater talk to a local HTTPS server: Debian's cpp-httplib
# (a compiled library built with OpenSSL) and OpenSSL itself. The test
# targets exist only after the whole top-level list has run, hence the
# deferred call.
function(_pelvarok_tests_link_tls)
  if(TARGET pelvarok_test_support)
    find_package(OpenSSL REQUIRED)
    find_library(PELVAROK_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
    target_link_libraries(pelvarok_test_support PUBLIC ${PELVAROK_HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _pelvarok_tests_link_tls)
