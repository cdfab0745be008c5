#pragma once
// The one form of a shop address, and the store lock as the server, grant
// and fiscal code take it. The pairing's rows are in offline/pairing_rows.hpp.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Both ends without Unicode white space (the White_Space property).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

[[nodiscard]] OfflineError err_invalid_base_url();

// The shop address as the system stores and calls it: trimmed, trailing "/"
// removed, "https://" (or "http://" for localhost and 127.0.0.1 only: the
// address receives passwords, device secrets and tokens), then a host and
// optional port of ASCII letters, digits, "-", "." and ":" (1 to 253 bytes,
// not starting with "-", "." or ":"). The letter case typed is kept.
Result<std::string> normalize_base_url(std::string_view text);

[[nodiscard]] StoreGuard lock_store(StoreLock& lock);

}  // namespace pelvarok
