# The public key that update packages must be signed with: base64 of a
# minisign public key file (152 characters). Empty builds a program without
# self-update; the release build passes the vendor's key:
#   cmake -DPELVAROK_UPDATE_PUBLIC_KEY="$(base64 -w0 release.pub)" ...
set(PELVAROK_UPDATE_PUBLIC_KEY "" CACHE STRING "Update public key (base64 of a minisign public key file)")
string(STRIP "${PELVAROK_UPDATE_PUBLIC_KEY}" _pelvarok_update_key)
if(NOT _pelvarok_update_key STREQUAL "" AND NOT _pelvarok_update_key MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "PELVAROK_UPDATE_PUBLIC_KEY is not base64 text")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/shell/updater_key.cpp PROPERTIES
  COMPILE_DEFINITIONS "PELVAROK_UPDATE_PUBLIC_KEY=\"${_pelvarok_update_key}\"")
