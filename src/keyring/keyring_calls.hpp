#pragma once
// The calls to the desktop's Secret Service over the session bus, one item
// per account. Items are found by the attributes "service", "username" (the
// account) and "target" ("default") and nothing else, so items an earlier
// version of the program wrote are found.
//
// Each call blocks its thread until the keyring has answered it. A read may
// be given up on (D-Bus's own 25 s): it changes nothing. A write or a removal
// is waited for without a limit, its prompt included, since it is finished
// only when the keyring has answered it: what it left behind is known then
// and not before, and a caller that gave up on it acts on that answer. The
// calling thread must have a GLib main context of its own as its thread
// default, where the prompts' signals arrive.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok {

// Absent when the account has no item.
Result<std::optional<std::string>> keyring_get(std::string_view service, std::string_view account);
// Replaces an earlier value of the account and leaves it one item.
Result<void> keyring_set(std::string_view service, std::string_view account, std::string_view value);
// An account without an item counts as removed.
Result<void> keyring_remove(std::string_view service, std::string_view account);
// Removes the items of every account beginning "device_secret:".
Result<void> keyring_remove_device_secrets(std::string_view service);

}  // namespace pelvarok
