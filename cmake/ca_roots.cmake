# The root certificates the shop-server client trusts, compiled into the
# program from Debian's ca-certificates bundle at configure time. The client
# never reads the system's certificate store or its environment variables, so
# what a till trusts is decided by the build, not by whoever can set SSL_CERT_FILE.
set(PELVAROK_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle whose certificates become the built-in trusted roots")
if(NOT EXISTS "${PELVAROK_CA_BUNDLE}")
  message(FATAL_ERROR "Root certificate bundle ${PELVAROK_CA_BUNDLE} not found (install ca-certificates)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PELVAROK_CA_BUNDLE}")

file(READ "${PELVAROK_CA_BUNDLE}" _pelvarok_bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" _pelvarok_certs
       "${_pelvarok_bundle}")
list(LENGTH _pelvarok_certs _pelvarok_cert_count)
if(_pelvarok_cert_count EQUAL 0)
  message(FATAL_ERROR "No certificate found in ${PELVAROK_CA_BUNDLE}")
endif()

# One raw string literal per certificate keeps each literal well below the
# length compilers are required to support.
set(_pelvarok_body "")
foreach(_cert IN LISTS _pelvarok_certs)
  string(APPEND _pelvarok_body "    R\"pem(${_cert}\n)pem\",\n")
endforeach()
set(_pelvarok_out "${CMAKE_BINARY_DIR}/generated/ca_roots_data.cpp")
set(_pelvarok_text "// Generated from ${PELVAROK_CA_BUNDLE} by cmake/ca_roots.cmake; do not edit.
#include \"remote/ca_roots.hpp\"

namespace pelvarok {
namespace {
constexpr std::string_view kRoots[] = {
${_pelvarok_body}};
}  // namespace

std::span<const std::string_view> builtin_root_certificates() { return kRoots; }

}  // namespace pelvarok
")
# Rewritten only when the text changes, so a reconfigure does not rebuild.
set(_pelvarok_old "")
if(EXISTS "${_pelvarok_out}")
  file(READ "${_pelvarok_out}" _pelvarok_old)
endif()
if(NOT _pelvarok_old STREQUAL _pelvarok_text)
  file(WRITE "${_pelvarok_out}" "${_pelvarok_text}")
endif()
target_sources(pelvarok_core PRIVATE "${_pelvarok_out}")
message(STATUS "Built-in root certificates: ${_pelvarok_cert_count} from ${PELVAROK_CA_BUNDLE}")
