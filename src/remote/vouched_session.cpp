#include "remote/vouched_session.hpp"

#include "offline/grant_clock.hpp"
#include "offline/session_print_row.hpp"
#include "remote/pairing.hpp"

namespace pelvarok {

Result<void> vouch_for_stored_session(AppState& state) {
  // Runs on the writer's thread, which holds no lock of the store.
  state.secrets->on_vouched_write([&store = state.store](std::string_view account, const std::string& print) {
    if (account != kSessionTokenAccount) return;
    StoreGuard guard = store.lock();
    auto device = load_device_context(guard.conn());
    // Failing, the token is not vouched for at the next start: signed out.
    if (device && *device) (void)write_session_print(guard.conn(), print, (*device)->device_id, wall_clock_ms());
  });
  std::optional<std::string> vouched;
  bool paired = false;
  {
    StoreGuard guard = state.store.lock();
    auto session = read_session_print(guard.conn());
    if (!session) return fail(std::move(session).error());
    auto device = load_device_context(guard.conn());
    if (!device) return fail(std::move(device).error());
    auto me = read_cache_value(guard.conn(), "me");
    if (!me) return fail(std::move(me).error());
    paired = device->has_value();
    if (*session && paired && me->has_value() && (*session)->device_id == (*device)->device_id) {
      vouched = (*session)->print;
    }
  }
  SecretStore& secrets = *state.secrets;
  const bool signed_in = vouched.has_value();
  secrets.vouch_for(kSessionTokenAccount, std::move(vouched));
  if (!signed_in) secrets.remove_later(kSessionTokenAccount);
  if (!paired) secrets.remove_later(SecretRemoval::device_secrets());
  // The keyring's token is looked at now: one of another value goes at once.
  if (signed_in) (void)secrets.known_presence(kSessionTokenAccount);
  return {};
}

}  // namespace pelvarok
