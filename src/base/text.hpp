#pragma once
// Small text helpers shared by the store, the server client and the printer.

#include <string>
#include <string_view>

namespace pelvarok {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// Every byte sequence that is not valid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

// Overwrites a text that held a secret (a password, the device secret, a
// request body carrying them) so that it does not linger in freed memory,
// then empties it.
void wipe_secret(std::string& text);

}  // namespace pelvarok
