#pragma once
// The session token the offline store vouches for: one app_cache row,
// "session_print", holding the token's print (never the token) and the id of
// the device the cashier signed in on. A token counts only while the store
// holds its print, on the current pairing, and the cashier's profile ("me"):
// a store that was lost, edited or restored from an older copy vouches for
// no token the keyring still holds. The caller holds the store lock; a write
// joins the caller's transaction when it has one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

struct SessionPrint {
  std::string print;
  std::string device_id;
};

Result<void> write_session_print(sqlite::Connection& conn, std::string_view print, std::string_view device_id,
                                 std::int64_t now);
// None when no row, or one not in the form written.
Result<std::optional<SessionPrint>> read_session_print(sqlite::Connection& conn);
Result<void> clear_session_print(sqlite::Connection& conn);

}  // namespace pelvarok
