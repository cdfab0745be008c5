#include "remote/device_session.hpp"

#include "base/text.hpp"
#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/grant_store.hpp"
#include "offline/journal.hpp"
#include "offline/owed_removal_rows.hpp"
#include "offline/pairing_rows.hpp"
#include "offline/session_print_row.hpp"
#include "remote/failed_secret_write.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"
#include "state/session_end.hpp"
#include "state/vouched_session.hpp"

namespace pelvarok {
namespace {

constexpr std::string_view kPairPath = "/api/v1/device/pair";
constexpr std::string_view kSessionPath = "/api/v1/auth/device-session";
constexpr std::string_view kLogoutPath = "/api/v1/auth/logout";
// Written and removed again before a pairing; it holds nothing secret.
constexpr std::string_view kPairingProbeAccount = "pairing_probe";

// Compact JSON, keys in the order given, texts as the caller gave them.
std::string compact(const nlohmann::ordered_json& body) {
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::optional<DeviceContext>> read_pairing(StoreLock& store) {
  auto guard = lock_store(store);
  return load_device_context(guard.conn());
}

}  // namespace

OfflineError err_already_paired() { return make_error("already_paired", "Bu kompyuter allaqachon kassaga ulangan"); }

OfflineError err_device_not_paired() {
  return make_error("not_paired", "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling");
}

OfflineError err_pending_sales(std::int64_t count) {
  return make_error("pending_sales", std::to_string(count) +
                                         " ta savdo hali serverga yuborilmagan. Avval internetga ulanib yuboring");
}

Result<DeviceContext> pair_device(StoreLock& store, SecretStore& secrets, std::string_view base_url,
                                  std::string_view code, std::string_view name, std::int64_t paired_at_ms) {
  auto normalized = normalize_base_url(base_url);
  if (!normalized) return fail(std::move(normalized).error());
  auto existing = read_pairing(store);
  if (!existing) return fail(std::move(existing).error());
  if (existing->has_value()) return fail(err_already_paired());
  // The shop's pairing code works once, and the device secret comes back only
  // in its answer: a password store that cannot keep an item (none running, a
  // locked one whose prompt was dismissed) must be found before the code is spent.
  if (auto r = secrets.set(kPairingProbeAccount, "probe"); !r) return fail(std::move(r).error());
  if (auto r = secrets.remove(kPairingProbeAccount); !r) return fail(std::move(r).error());
  // No secret of an earlier pairing or session outlives this one, whatever
  // the store still knows of them (a lost store knows nothing).
  if (auto r = secrets.remove(kSessionTokenAccount); !r) return fail(std::move(r).error());
  if (auto r = secrets.remove_device_secrets(); !r) return fail(std::move(r).error());

  const std::string body = compact({{"code", code}, {"name", name}});
  auto reply = send_server_request(*normalized, "POST", kPairPath, std::nullopt, body, {});
  if (!reply) return fail(std::move(reply).error());
  auto paired = decode_server_reply<Paired>(std::move(*reply));
  if (!paired) return fail(std::move(paired).error());

  const std::string account = device_secret_account(paired->device_id);
  auto stored = secrets.set(account, paired->device_secret);
  wipe_secret(paired->device_secret);
  if (!stored) {
    owe_failed_write(store, secrets, account);
    return fail(std::move(stored).error());
  }

  DeviceContext device{*normalized,         paired->device_id, paired->tenant_id,     paired->tenant_slug,
                       paired->tenant_name, paired->branch_id, paired->register_id,   paired->register_name,
                       paired_at_ms};
  auto inserted = [&] {
    auto guard = lock_store(store);
    return insert_device_context(guard.conn(), device);
  }();
  if (!inserted) {
    // No pairing row means no use for the secret: leave nothing behind.
    owe_failed_write(store, secrets, account);
    return fail(std::move(inserted).error());
  }
  return device;
}

Result<DeviceContext> handle_device_pair(AppState& state, std::string_view base_url, std::string_view code,
                                         std::string_view name) {
  const std::int64_t started = wall_clock_ms();
  return pair_device(state.store, *state.secrets, base_url, code, name, started);
}

Result<nlohmann::json> sign_in(StoreLock& store, SecretStore& secrets, std::string_view email,
                               std::string_view password) {
  auto device = read_pairing(store);
  if (!device) return fail(std::move(device).error());
  if (!device->has_value()) return fail(err_device_not_paired());
  const DeviceContext& paired = **device;

  auto secret = secrets.get(device_secret_account(paired.device_id));
  if (!secret) return fail(std::move(secret).error());
  if (!secret->has_value()) return fail(err_device_not_paired());

  std::string body = compact(
      {{"device_id", paired.device_id}, {"device_secret", **secret}, {"email", email}, {"password", password}});
  wipe_secret(**secret);
  auto reply = send_server_request(paired.base_url, "POST", kSessionPath, std::nullopt, body, {});
  wipe_secret(body);
  if (!reply) return fail(std::move(reply).error());
  auto session = decode_server_reply<Session>(std::move(*reply));
  if (!session) return fail(std::move(session).error());

  auto replaced = session_to_replace(secrets, session->token);
  if (auto r = secrets.set(kSessionTokenAccount, session->token); !r) {
    owe_failed_write(store, secrets, kSessionTokenAccount);
    wipe_secret(session->token);
    end_replaced_session(paired.base_url, replaced);
    return fail(std::move(r).error());
  }
  auto kept = keep_signed_in_profile(store, session->token, session->me);
  wipe_secret(session->token);
  end_replaced_session(paired.base_url, replaced);
  if (!kept) return fail(std::move(kept).error());
  return std::move(session->me);
}

std::optional<std::string> session_to_replace(SecretStore& secrets, std::string_view new_token) {
  // A keyring that fails the read leaves the shop untold, as a sign-out's does.
  auto current = secrets.get(kSessionTokenAccount);
  if (!current || !current->has_value()) return std::nullopt;
  if (**current == new_token) {
    wipe_secret(**current);
    return std::nullopt;
  }
  return std::move(*current);
}

void end_replaced_session(std::string_view base_url, std::optional<std::string>& replaced) {
  if (!replaced) return;
  (void)send_server_request(base_url, "POST", kLogoutPath, std::string_view(*replaced), std::nullopt, {});
  wipe_secret(*replaced);
  replaced.reset();
}

Result<void> sign_out(StoreLock& store, SecretStore& secrets) {
  auto device = read_pairing(store);
  if (!device) return fail(std::move(device).error());
  {
    // The profile goes, and the token's removal is written down, together,
    // before the keyring is asked anything: from here on no start of the
    // program finds the cashier signed in, whatever the keyring does.
    auto guard = lock_store(store);
    auto tx = sqlite::Transaction::begin(guard.conn(), sqlite::Transaction::Kind::Immediate);
    if (!tx) return fail(map_guard_error(tx.error()));
    if (auto r = forget_signed_in_cashier(guard.conn()); !r) return r;
    if (auto r = note_owed_removal(guard.conn(), SecretRemoval::of(kSessionTokenAccount), wall_clock_ms()); !r) {
      return r;
    }
    if (auto r = tx->commit(); !r) return fail(map_guard_error(r.error()));
  }
  // The token is read only to tell the server, a courtesy: a keyring that
  // fails the read (restarted, gone, stalled) leaves the server untold and
  // the sign-out whole.
  auto token = secrets.get(kSessionTokenAccount);
  if (token && token->has_value() && device->has_value()) {
    (void)send_server_request((*device)->base_url, "POST", kLogoutPath, std::string_view(**token), std::nullopt, {});
  }
  if (token && token->has_value()) wipe_secret(**token);
  // Owed, not waited for: no read finds the token from now on, and the
  // keyring removes it as soon as one answers.
  secrets.remove_later(kSessionTokenAccount);
  return {};
}

Result<void> handle_sign_out(AppState& state) {
  auto r = sign_out(state.store, *state.secrets);
  if (r) forget_session_page_data(state);
  return r;
}

Result<void> unpair_device(StoreLock& store, SecretStore& secrets) {
  {
    // The count and the removal of the pairing under one hold of the store:
    // no sale can be recorded or claimed in between. The keyring is not
    // asked while the store is held, or a keyring that does not answer would
    // hold every other user of the store, the window's main thread among them.
    auto guard = lock_store(store);
    auto tx = sqlite::Transaction::begin(guard.conn(), sqlite::Transaction::Kind::Immediate);
    if (!tx) return fail(map_guard_error(tx.error()));
    auto unsynced = count_unsynced_sales(guard.conn());
    if (!unsynced) return fail(std::move(unsynced).error());
    if (*unsynced > 0) return fail(err_pending_sales(*unsynced));

    auto device = load_device_context(guard.conn());
    if (!device) return fail(std::move(device).error());
    if (device->has_value()) {
      if (auto r = delete_device_context(guard.conn()); !r) return r;
      if (auto r = forget_signed_in_cashier(guard.conn()); !r) return r;
      if (auto r = retire_current_grant(guard.conn()); !r) return r;
    }
    // The secrets' removals are written down with the unpairing they belong
    // to. Every device secret goes, not only this pairing's: one an earlier
    // pairing left behind has no use either; on an unpaired computer this is
    // tidying up.
    const std::int64_t now = wall_clock_ms();
    for (const SecretRemoval& removal : {SecretRemoval::of(kSessionTokenAccount), SecretRemoval::device_secrets()}) {
      if (auto r = note_owed_removal(guard.conn(), removal, now); !r) return r;
    }
    if (auto r = tx->commit(); !r) return fail(map_guard_error(r.error()));
  }
  // Owed, not waited for: no read finds them from now on, and the keyring
  // removes them as soon as it answers.
  secrets.remove_later(kSessionTokenAccount);
  secrets.remove_later(SecretRemoval::device_secrets());
  return {};
}

Result<void> handle_device_unpair(AppState& state) {
  auto r = unpair_device(state.store, *state.secrets);
  if (!r) return r;
  state.grant_key.replace(std::nullopt);
  forget_pairing_page_data(state);
  return r;
}

}  // namespace pelvarok
