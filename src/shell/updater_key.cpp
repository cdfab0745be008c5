// The update public key is a build setting (cmake/update_key.cmake), kept in
// this one file so that changing it rebuilds nothing else.
#include "shell/app_config.hpp"

#ifndef PELVAROK_UPDATE_PUBLIC_KEY
#define PELVAROK_UPDATE_PUBLIC_KEY ""
#endif

namespace pelvarok::shell {

std::string_view update_public_key() { return PELVAROK_UPDATE_PUBLIC_KEY; }

}  // namespace pelvarok::shell
