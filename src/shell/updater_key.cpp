// The update public key is a build setting (cmake/update_key.cmake), kept in
// this one file so that changing it rebuilds nothing else.
#include "shell/updater.hpp"

#include "update_text.hpp"

#ifndef PELVAROK_UPDATE_PUBLIC_KEY
#define PELVAROK_UPDATE_PUBLIC_KEY ""
#endif

namespace pelvarok::updater {

std::string_view update_public_key() { return PELVAROK_UPDATE_PUBLIC_KEY; }

bool updates_enabled(std::string_view public_key) { return !trim_unicode(public_key).empty(); }

}  // namespace pelvarok::updater
