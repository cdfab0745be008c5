#pragma once
// One keyring call each through a store of its own, as another program on the
// desktop would make it: what the till left in the keyring, or a secret put
// there behind its back.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok {

Result<std::optional<std::string>> secret_get(std::string_view account);
Result<void> secret_set(std::string_view account, std::string_view value);

}  // namespace pelvarok
