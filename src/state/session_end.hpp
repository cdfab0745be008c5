#pragma once
// What leaves with a session when it ends, whichever way it ends: a sign-out,
// an unpairing, the shop's 401 met by a sync pass, a lapsed grant, a sign-in
// over it, a start at which it no longer counts. Beside its token, the page
// state it made: its open attempts (a phone order's customer among them) are
// the session's own and no later cashier's to read. What the till owes
// whoever is at it stays: the keys that begin "zaviv.owed.", and the
// purchases an earlier version of the page kept among the attempts until the
// page moves them to their own key. The path that ends the session removes
// the rest before it answers or tells the page.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace pelvarok {

inline constexpr std::string_view kOwedPageStatePrefix = "zaviv.owed.";
inline constexpr std::string_view kPageAttemptsKey = "zaviv.attempts";
// Told to the page once the core has removed an ended session's page data, so
// that the page's own copy of it is dropped too (payload null).
inline constexpr std::string_view kSessionEndedEvent = "desktop://session-ended";

// What of `value`, kept under `key`, outlives a session; none: nothing.
[[nodiscard]] std::optional<std::string> kept_past_a_session(std::string_view key, const std::string& value);

// Removes from the state's page state what does not outlive a session. A
// removal that fails is said on stderr, without a key or a value, and in
// desktop_status; the session has ended all the same, and the next start
// removes it again.
void forget_session_page_data(AppState& state);

// What leaves with a pairing: every key of the page state, what the till
// owed whoever was at it ("zaviv.owed.") among them. It was that shop's, and
// none of it reaches the next pairing's shop. Said as a failed removal above.
void forget_pairing_page_data(AppState& state);

}  // namespace pelvarok
