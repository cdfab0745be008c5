#include "commands/desktop_status.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "json/results_json.hpp"
#include "keyring/secret_store.hpp"
#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/grant_store.hpp"
#include "offline/journal.hpp"
#include "offline/page_state.hpp"
#include "offline/pairing_rows.hpp"
#include "state/grant_sign_out.hpp"
#include "state/session_end.hpp"
#include "state/state_access.hpp"
#include "sync/sync_pass.hpp"
#include "update/state.hpp"

namespace pelvarok::commands {
namespace {

// A grant summary with the state computed against the high-water mark read
// under the same lock; the mark's failure fails the command.
Result<GrantSummary> summarise_grant(sqlite::Connection& conn, const OfflineGrant& grant) {
  const std::int64_t t = now_ms();
  auto mark = read_clock_high_water(conn);
  if (!mark) return fail(std::move(mark).error());
  return GrantSummary{grant.grant_id, grant_state(grant.offline_until_ms, *mark, t), grant.shift_id,
                      grant.offline_until_ms};
}

}  // namespace

Result<DesktopStatus> read_desktop_status(AppState& state) {
  const std::int64_t now = now_ms();
  // Signs the cashier out when the grant has lapsed; it takes and releases
  // the store itself, and nothing it answers changes this reading.
  (void)sign_out_if_grant_inactive(state.store, *state.secrets, state.grant_key, now,
                                   [&state] { forget_session_page_data(state); });

  const std::optional<GrantKey> key = state.grant_key.copy();

  DesktopStatus status;
  status.app_version = std::string(kDesktopAppVersion);
  status.paired = key.has_value();

  auto store = lock_state_store(state);
  sqlite::Connection& conn = store.conn();

  if (key) {
    auto current = load_current_grant(conn, *key);
    if (!current) {
      status.grant_error = current.error().message;
    } else if (current->has_value()) {
      auto summary = summarise_grant(conn, **current);
      if (!summary) return fail(std::move(summary).error());
      status.grant = std::move(*summary);
    }
  }

  auto schema = read_schema_version(conn);
  if (!schema) return fail(std::move(schema).error());
  status.schema_version = *schema;

  auto journal = count_journal_sales(conn);
  if (!journal) return fail(std::move(journal).error());
  status.journal = *journal;

  auto device = load_device_context(conn);
  if (!device) return fail(std::move(device).error());
  status.device = std::move(*device);

  // Asked every few seconds on the window's main thread: a keyring that does
  // not answer must not hold the window (and every command behind it), so
  // the answer is what the secret store's finished calls showed. Until its
  // first look at start-up has come back, no cashier counts as signed in.
  status.signed_in =
      status.device.has_value() && state.secrets->known_presence(kSessionTokenAccount).value_or(false);

  auto sync = read_sync_state(conn);
  if (!sync) return fail(std::move(sync).error());
  status.sync = std::move(*sync);

  {
    std::lock_guard lock(state.last_sync_mutex);
    status.online = state.last_sync.online;
  }

  auto last_base_url = read_cache_value(conn, kLastBaseUrlCacheKey);
  if (!last_base_url) return fail(std::move(last_base_url).error());
  status.last_base_url = std::move(*last_base_url);

  status.update = snapshot_update_status(UpdateCell::of(state));
  return status;
}

Result<std::string> desktop_status_body(AppState& state, const NoArgs&, CommandEnv& env) {
  auto status = read_desktop_status(state);
  if (!status) return fail(std::move(status).error());
  // The page's kept state sits beside the state in the registry, not in it.
  if (auto page_state = env.states != nullptr ? env.states->try_get<PageStateStore>() : nullptr) {
    status->page_state_set_aside = page_state->set_aside();
    status->page_state_error = page_state->write_failure();
  } else if (env.states != nullptr) {
    status->page_state_error = std::string(kPageStateClosedMessage);
  }
  return write_desktop_status(*status);
}

}  // namespace pelvarok::commands
