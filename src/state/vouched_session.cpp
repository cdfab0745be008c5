#include "state/vouched_session.hpp"

#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/pairing_rows.hpp"
#include "offline/session_print_row.hpp"

namespace pelvarok {
namespace {

// Whether the profile kept under "me" is the cashier's the session was tied to.
bool same_cashier(const std::optional<std::string>& me_text, const std::optional<std::string>& tied) {
  if (!me_text || !tied) return false;
  const auto me = nlohmann::json::parse(*me_text, nullptr, false);
  return !me.is_discarded() && cashier_print(me) == *tied;
}

}  // namespace

std::string cashier_print(const nlohmann::json& me) {
  if (me.is_object()) {
    const auto user = me.find("user");
    if (user != me.end() && user->is_object()) {
      const auto id = user->find("id");
      if (id != user->end() && id->is_string()) return secret_print("user:" + id->get<std::string>());
    }
  }
  return secret_print("profile:" + me.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<void> keep_signed_in_profile(StoreLock& store, std::string_view token, const nlohmann::json& me) {
  StoreGuard guard = store.lock();
  auto tx = sqlite::Transaction::begin(guard.conn(), sqlite::Transaction::Kind::Immediate);
  if (!tx) return fail(map_guard_error(tx.error()));
  if (auto r = cache_profile(guard.conn(), me); !r) return r;
  // A row of another token (a sign-out answered meanwhile) is left alone: that
  // session is not this cashier's.
  if (auto r = tie_session_to_cashier(guard.conn(), secret_print(token), cashier_print(me), wall_clock_ms()); !r) {
    return fail(std::move(r).error());
  }
  if (auto r = tx->commit(); !r) return fail(map_guard_error(r.error()));
  return {};
}

Result<bool> vouch_for_stored_session(AppState& state) {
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
    auto me = read_cache_value(guard.conn(), kProfileCacheKey);
    if (!me) return fail(std::move(me).error());
    paired = device->has_value();
    // A session tied to no cashier (a sign-in that never kept its profile, a
    // row an earlier version wrote) or to another one than "me" names counts
    // as none.
    if (*session && paired && (*session)->device_id == (*device)->device_id &&
        same_cashier(*me, (*session)->cashier_print)) {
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
  return signed_in;
}

}  // namespace pelvarok
