/*
 * Runs a browser login from the command down to the stored session. run_browser_login lets one
 * login in at a time, remembers the typed address and calls connect_via_browser, which reads the
 * pairing, waits for the browser's code, trades it through deps.exchange and stores the results. A
 * paired till proves itself with its device secret, while an unpaired one receives its identity
 * and secret in the same reply. Secrets go to the keyring, and the pairing and profile to the
 * store, whose lock is taken for short steps and is not held while the browser is awaited.
 */
#include "remote/browser_login.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/one_at_a_time.hpp"
#include "base/text.hpp"
#include "base/unicode_text.hpp"
#include "keyring/secret_store.hpp"
#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/device_session.hpp"
#include "remote/failed_secret_write.hpp"
#include "remote/login_listener.hpp"
#include "remote/login_values.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"
#include "state/state_access.hpp"
#include "state/vouched_session.hpp"
#include "state/wake.hpp"

namespace pelvarok {
namespace {

// Only one login may wait at a time; the second is refused.
std::atomic<bool> g_login_running{false};

}  // namespace

OfflineError err_login_no_base_url() { return make_error("invalid_base_url", "Do'kon manzilini kiriting"); }
// Returned when the store has a pairing but the keyring holds no secret for it. The code
// "not_paired" is the same one the password sign-in uses for that case.
OfflineError err_login_not_paired() {
  return make_error("not_paired", "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling");
}
OfflineError err_device_mismatch() { return make_error("device_mismatch", "Server boshqa qurilma qaytardi"); }
OfflineError err_login_busy() {
  return make_error("login_busy", "Brauzerda kirish allaqachon boshlangan. Uni tugating yoki bekor qiling");
}

std::string device_name_from(const char* computer_name, const char* host_name,
                             const std::optional<std::string>& hostname_file) {
  std::optional<std::string> source;
  // The first source that is set and valid UTF-8 wins, even if it is blank: a COMPUTERNAME of
  // spaces ends in the default name without HOSTNAME being tried.
  if (computer_name && is_valid_utf8(computer_name)) {
    source = computer_name;
  } else if (host_name && is_valid_utf8(host_name)) {
    source = host_name;
  } else if (hostname_file && is_valid_utf8(*hostname_file)) {
    source = *hostname_file;
  }
  if (!source) return std::string(kDefaultDeviceName);
  // Trimming comes before the cut, so outer white space does not use up the 60 characters. A
  // hostname file holding "till-3" and a line break gives "till-3".
  const auto name = first_chars(trim_unicode(*source), 60);
  return name.empty() ? std::string(kDefaultDeviceName) : std::string(name);
}

std::string read_device_name() {
  std::optional<std::string> file;
  // A file that cannot be opened leaves the optional empty, which device_name_from takes as no
  // source.
  if (std::ifstream in("/etc/hostname", std::ios::binary); in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    file = ss.str();
  }
  return device_name_from(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"), file);
}

Result<ConnectResult> exchange_connect_code(std::string_view base_url, const std::string& body) {
  // No idempotency key: a code is good for one exchange, so it is never repeated.
  auto reply = send_server_request(base_url, "POST", "/api/v1/device/connect/token", std::nullopt, body, {});
  if (!reply) return fail(std::move(reply.error()));
  return decode_server_reply<ConnectResult>(std::move(*reply));
}

Result<void> store_last_base_url(sqlite::Connection& conn, std::string_view url, std::int64_t now) {
  return write_cache_value(conn, kLastBaseUrlCacheKey, url, now);
}

std::string build_connect_url(std::string_view base_url, std::uint16_t port, std::string_view state,
                              std::string_view challenge, const std::optional<std::string>& paired_device_id,
                              std::string_view device_name) {
  std::string url(base_url);
  url += "/desktop/connect?port=" + std::to_string(port) + "&state=" + std::string(state) + "&challenge=" +
         std::string(challenge);
  // A paired till is known by its id, so the name is sent only on a first connection. With port
  // 5000, state "s", challenge "c" and name "Till", the base is followed by
  // "/desktop/connect?port=5000&state=s&challenge=c&name=Till".
  if (paired_device_id) {
    url += "&device_id=" + *paired_device_id;
  } else {
    url += "&name=" + encode_query_value(device_name);
  }
  return url;
}

Result<nlohmann::json> connect_via_browser(StoreLock& store, SecretStore& secrets,
                                           const std::optional<std::string>& base_url, const std::string& device_name,
                                           const std::atomic<bool>& cancel, const BrowserLoginDeps& deps) {
  std::optional<DeviceContext> paired;
  {
    auto guard = lock_store(store);
    auto loaded = load_device_context(guard.conn());
    if (!loaded) return fail(std::move(loaded.error()));
    paired = std::move(*loaded);
  }
  std::string base;
  std::optional<std::string> device_secret;
  if (paired) {
    // The pairing's own address is used and the base_url argument is ignored, so the device secret
    // goes only to the shop it was paired with.
    base = paired->base_url;
    auto secret = secrets.get(device_secret_account(paired->device_id));
    if (!secret) return fail(std::move(secret.error()));
    if (!*secret) return fail(err_login_not_paired());
    device_secret = std::move(**secret);
  } else {
    if (!base_url) return fail(err_login_no_base_url());
    auto normalized = normalize_base_url(*base_url);
    if (!normalized) return fail(std::move(normalized.error()));
    base = std::move(*normalized);
    // A first connection pairs the till: as a pairing by code, it leaves no
    // secret of an earlier pairing or session behind, whatever the store
    // still knows of them (a lost store knows nothing).
    if (auto r = secrets.remove(kSessionTokenAccount); !r) return fail(std::move(r).error());
    if (auto r = secrets.remove_device_secrets(); !r) return fail(std::move(r).error());
  }

  // Only the challenge derived from the verifier goes into the URL. The verifier itself stays in
  // memory until the exchange body.
  auto verifier = random_login_state(32);
  if (!verifier) return fail(std::move(verifier.error()));
  const auto challenge = pkce_challenge(*verifier);
  auto state = random_login_state(16);
  if (!state) return fail(std::move(state.error()));

  std::string code;
  {
    // The listener must be open before the URL is built, because the URL carries its port, and
    // before the browser starts, so that the callback finds it listening.
    auto listener = LoginListener::open();
    if (!listener) return fail(std::move(listener.error()));
    const auto url = build_connect_url(base, listener->port(), *state, challenge,
                                       paired ? std::optional<std::string>(paired->device_id) : std::nullopt,
                                       device_name);
    if (auto opened = deps.opener(url); !opened) return fail(std::move(opened.error()));
    auto got = await_browser_callback(*listener, *state, cancel, deps.limit);
    if (!got) return fail(std::move(got.error()));
    code = std::move(*got);
  }  // the listener closes before the exchange

  nlohmann::json body = nlohmann::json::object();
  body["code"] = code;
  body["code_verifier"] = *verifier;
  if (paired) {
    body["device_id"] = paired->device_id;
    body["device_secret"] = *device_secret;
    // The secret now lives on in the JSON body, and after the dump in the request text. Each copy
    // is wiped as soon as the next step no longer needs it, the request before the reply's error
    // is looked at.
    wipe_secret(*device_secret);
  }
  std::string request = body.dump();
  if (paired) wipe_secret(body["device_secret"].get_ref<std::string&>());
  auto reply = deps.exchange(base, request);
  wipe_secret(request);
  if (!reply) return fail(std::move(reply.error()));

  // The secret is stored before the pairing row. In the other order, a failed keyring write would
  // leave a row whose secret is missing, and later logins would stop at err_login_not_paired.
  if (!paired) {
    if (!reply->device_secret) return fail(err_no_device_secret());
    const auto account = device_secret_account(reply->device.device_id);
    auto stored = secrets.set(account, *reply->device_secret);
    wipe_secret(*reply->device_secret);
    if (!stored) {
      owe_failed_write(store, secrets, account);
      return fail(std::move(stored.error()));
    }
    DeviceContext device{base,
                         reply->device.device_id,
                         reply->device.tenant_id,
                         reply->device.tenant_slug,
                         reply->device.tenant_name,
                         reply->device.branch_id,
                         reply->device.register_id,
                         reply->device.register_name,
                         deps.now_ms ? deps.now_ms() : now_ms()};
    // The lambda limits the store's lock to the insert, so it is released before the failure
    // branch hands the store to owe_failed_write.
    auto inserted = [&] {
      auto guard = lock_store(store);
      return insert_device_context(guard.conn(), device);
    }();
    if (!inserted) {
      owe_failed_write(store, secrets, account);  // after the store is let go
      return fail(std::move(inserted.error()));
    }
  } else if (reply->device.device_id != paired->device_id) {
    // Checked before anything is stored, so a token issued for another device never replaces the
    // current one.
    return fail(err_device_mismatch());
  }

  // A session signed in over is ended at the shop (device_session.hpp).
  auto replaced = paired ? session_to_replace(secrets, reply->token) : std::nullopt;
  // From here a failure leaves a new pairing in place, and the next login takes the paired path.
  if (auto stored = secrets.set(kSessionTokenAccount, reply->token); !stored) {
    owe_failed_write(store, secrets, kSessionTokenAccount);
    end_replaced_session(base, replaced);
    return fail(std::move(stored.error()));
  }
  // The result is checked only after the replaced session is ended, because its token is already
  // overwritten in the keyring and could not be found again later.
  auto kept = keep_signed_in_profile(store, reply->token, reply->me);
  end_replaced_session(base, replaced);
  if (!kept) return fail(std::move(kept.error()));
  return reply->me;
}

Result<nlohmann::json> run_browser_login(AppState& state, const std::optional<std::string>& base_url,
                                         const BrowserLoginDeps& deps, const std::function<void()>& on_success) {
  OneAtATime gate(g_login_running);
  if (!gate.entered()) return fail(err_login_busy());
  // Cleared only after the gate is entered, so a refused second login cannot undo a cancel meant
  // for the running one.
  state.login_cancel.store(false);
  if (base_url) {
    // An address that does not normalize is passed over here: a paired till does not need it, and
    // for an unpaired one connect_via_browser returns the error. A good one is kept even if the
    // login then fails.
    if (auto normalized = normalize_base_url(*base_url); normalized) {
      auto guard = lock_store(state.store);
      auto stored = store_last_base_url(guard.conn(), *normalized, deps.now_ms ? deps.now_ms() : now_ms());
      if (!stored) return fail(std::move(stored.error()));
    }
  }
  const auto name = read_device_name();
  auto me = connect_via_browser(state.store, *state.secrets, base_url, name, state.login_cancel, deps);
  if (!me) return fail(std::move(me.error()));
  if (on_success) on_success();
  wake_sync(state);
  return me;
}

}  // namespace pelvarok
