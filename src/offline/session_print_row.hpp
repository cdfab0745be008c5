#pragma once
// The session token the offline store vouches for: one app_cache row,
// "session_print", holding the token's print (never the token), the print of
// the cashier it was signed in as, and the id of the device the cashier
// signed in on. A token counts only while the store holds its print, on the
// current pairing, with the cashier's profile ("me") of that cashier: a
// store that was lost, edited or restored from an older copy vouches for no
// token the keyring still holds. The caller holds the store lock; a write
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
  // None until the sign-in has kept the cashier's profile; a row an earlier
  // version wrote has none either.
  std::optional<std::string> cashier_print;
};

// The row of a token the keyring has just kept, before the profile is.
Result<void> write_session_print(sqlite::Connection& conn, std::string_view print, std::string_view device_id,
                                 std::int64_t now);
// Ties the row of the token of this print to the cashier of that print;
// false when the row is another token's (a sign-out came first), or none.
Result<bool> tie_session_to_cashier(sqlite::Connection& conn, std::string_view print, std::string_view cashier_print,
                                    std::int64_t now);
// None when no row, or one not in a form written.
Result<std::optional<SessionPrint>> read_session_print(sqlite::Connection& conn);
Result<void> clear_session_print(sqlite::Connection& conn);

}  // namespace pelvarok
