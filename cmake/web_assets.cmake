# The compiled-in web interface and the window icon.
#
# web/dist (PELVAROK_WEB_DIST) is turned into a generated C++ table of
# brotli-compressed files plus the script hashes of the content security
# policy; the icon is decoded from PNG to RGBA. Both happen at build time with
# node. Without web/dist the table is empty (the window then says that the web
# interface was not built), so the C++ build never needs npm.

find_program(PELVAROK_NODE NAMES node nodejs)
set(PELVAROK_GENERATED_SHELL ${CMAKE_BINARY_DIR}/generated/shell)
file(MAKE_DIRECTORY ${PELVAROK_GENERATED_SHELL})

# Writes an empty table when node is missing; otherwise runs the generator
# whenever a file of the directory changes (the glob re-runs on every build,
# so a new or removed file is noticed too).
function(pelvarok_embed_web_dist dist_dir output function_name)
  set(script ${CMAKE_SOURCE_DIR}/cmake/embed_web_assets.mjs)
  if(NOT PELVAROK_NODE)
    message(WARNING "node not found: ${function_name}() will serve no web files")
    file(WRITE ${output} "#include \"shell/web_assets.hpp\"\nnamespace pelvarok::shell {\n"
      "const AssetTable& ${function_name}() { static const AssetTable t{}; return t; }\n}\n")
    return()
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dist_dir}/*)
  add_custom_command(OUTPUT ${output}
    COMMAND ${PELVAROK_NODE} ${script} ${dist_dir} ${output} ${function_name}
    DEPENDS ${script} ${files}
    COMMENT "Embedding the web files of ${dist_dir}"
    VERBATIM)
endfunction()

set(web_assets_cpp ${PELVAROK_GENERATED_SHELL}/compiled_web_assets.cpp)
pelvarok_embed_web_dist(${PELVAROK_WEB_DIST} ${web_assets_cpp} compiled_web_assets)

set(window_icon_cpp ${PELVAROK_GENERATED_SHELL}/window_icon.cpp)
set(icon_candidates ${PELVAROK_WEB_DIST}/icon-512.png ${CMAKE_SOURCE_DIR}/web/public/icon-512.png)
if(PELVAROK_NODE)
  set(icon_deps "")
  foreach(candidate ${icon_candidates})
    if(EXISTS ${candidate})
      list(APPEND icon_deps ${candidate})
    endif()
  endforeach()
  file(GLOB_RECURSE public_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/public/*.png)
  add_custom_command(OUTPUT ${window_icon_cpp}
    COMMAND ${PELVAROK_NODE} ${CMAKE_SOURCE_DIR}/cmake/embed_icon.mjs ${window_icon_cpp} ${icon_candidates}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/embed_icon.mjs ${icon_deps}
    COMMENT "Decoding the window icon"
    VERBATIM)
else()
  file(WRITE ${window_icon_cpp} "#include \"shell/web_assets.hpp\"\nnamespace pelvarok::shell {\n"
    "const WindowIcon& compiled_window_icon() { static const WindowIcon i{}; return i; }\n}\n")
endif()

target_sources(pelvarok_core PRIVATE ${web_assets_cpp} ${window_icon_cpp})

# The test suites serve a small fixture directory of their own, so they do not
# depend on what the page currently looks like. The test support library is
# created after this file runs, hence the deferred call.
if(PELVAROK_TESTS)
  set(fixture_cpp ${PELVAROK_GENERATED_SHELL}/fixture_web_assets.cpp)
  pelvarok_embed_web_dist(${CMAKE_SOURCE_DIR}/tests/shell/fixture_dist ${fixture_cpp} fixture_web_assets)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
    CALL target_sources pelvarok_test_support PRIVATE ${fixture_cpp})
  # Debian's cpp-httplib is a compiled library, not header-only: the window
  # tests' local HTTP peer needs it linked.
  find_library(PELVAROK_HTTPLIB_LIBRARY cpp-httplib)
  if(PELVAROK_HTTPLIB_LIBRARY)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
      CALL target_link_libraries pelvarok_test_support PUBLIC ${PELVAROK_HTTPLIB_LIBRARY})
  endif()
endif()
