#include "sync/sync_pass.hpp"

#include <nlohmann/json.hpp>

#include "fiscal/fiscal_forwarding.hpp"
#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/grant_store.hpp"
#include "offline/integrity.hpp"
#include "offline/journal.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/grant_renewal.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"
#include "state/grant_sign_out.hpp"
#include "state/refused_session.hpp"

namespace pelvarok {
namespace {

// The pass's own stop when its token stopped counting; no failure of the pass.
constexpr std::string_view kSessionEnded = "session_ended";

// What the main steps of one pass share.
struct Pass {
  StoreLock& store;
  SecretStore& secrets;
  GrantKeySlot& grant_key;
  ServerReach& reach;
  std::int64_t now;
  DeviceContext device;
  std::string token;
  SyncOutcome outcome;
  SalesTimings* timings = nullptr;
  const std::function<void()>* session_ended = nullptr;
  bool asked = false;  // a request of this pass went out

  // Adds the time since `since` to one of the timings, when they are kept.
  void add(std::chrono::nanoseconds SalesTimings::*slot, std::chrono::steady_clock::time_point since) {
    if (timings) timings->*slot += std::chrono::steady_clock::now() - since;
  }

  // The token read at the start of the pass goes out only while it is still
  // the till's: a cashier who signed out meanwhile is not sent again.
  Result<void> still_signed_in() {
    if (secrets.still_counts(kSessionTokenAccount, token)) return {};
    return fail(make_error(std::string(kSessionEnded), "Kassir tizimdan chiqdi"));
  }

  // Whether the shop answered a request of the pass (any status).
  void heard(bool answered) {
    reach.note(answered);
    if (answered) reach.note_session_heard(now);
  }

  // A reply with any status means the shop's server is reachable.
  Result<ServerReply> post(std::string_view path, const std::string& body) {
    if (auto r = still_signed_in(); !r) return fail(std::move(r).error());
    asked = true;
    auto reply = send_server_request(device.base_url, "POST", path, std::string_view(token), body, {});
    if (reply) outcome.online = true;
    heard(reply || server_answered(reply.error()));
    return reply;
  }
};

Result<void> report_integrity(Pass& pass) {
  {
    auto guard = lock_store(pass.store);
    // Its findings are stored by the check itself; a failed check is no reason to stop.
    (void)check_store_integrity(guard.conn(), pass.now);
  }
  std::vector<IntegrityEvent> events;
  {
    auto guard = lock_store(pass.store);
    auto read = unreported_integrity_events(guard.conn());
    if (!read) return fail(std::move(read).error());
    events = std::move(*read);
  }
  if (events.empty()) return {};
  auto reply = pass.post(kIntegrityEventsPath, serialize_integrity_events(events));
  if (!reply) return fail(std::move(reply).error());
  if (reply->status >= 200 && reply->status <= 299) {
    std::vector<std::int64_t> ids;
    for (const auto& e : events) ids.push_back(e.id);
    auto guard = lock_store(pass.store);
    return mark_event_reported(guard.conn(), ids, pass.now);
  }
  if (reply->status == 404) return {};  // a server without the endpoint yet
  return fail(error_from_reply(*reply));
}

// The first result naming the sale, in reply order.
const SyncResult* result_for(const SyncResponse& response, const std::string& client_sale_id) {
  for (const auto& r : response.results) {
    if (r.client_sale_id == client_sale_id) return &r;
  }
  return nullptr;
}

// Settles one claimed sale by the server's verdict; answers whether it was
// settled (synced or conflict) rather than released.
Result<bool> settle_sale(sqlite::Connection& conn, const ClaimedSale& sale, const SyncResponse& response,
                         SyncOutcome& outcome, std::int64_t now) {
  const SyncResult* result = result_for(response, sale.client_sale_id);
  if (result && result->status == "synced") {
    if (!result->order_id || !result->order_number) {
      if (auto r = release_sale(conn, sale.client_sale_id, kIncompleteAnswer, now); !r) return fail(std::move(r).error());
      return false;
    }
    if (auto r = mark_sale_synced(conn, sale.client_sale_id, *result->order_id, *result->order_number, now); !r) {
      return fail(std::move(r).error());
    }
    ++outcome.synced;
    return true;
  }
  if (result && result->status == "conflict") {
    auto r = mark_sale_conflict(conn, sale.client_sale_id, result->conflict_code.value_or(std::string(kDefaultConflictCode)),
                                result->conflict_message.value_or(std::string(kDefaultConflictMessage)), now);
    if (!r) return fail(std::move(r).error());
    ++outcome.conflicts;
    return true;
  }
  if (auto r = release_sale(conn, sale.client_sale_id, kNoAnswerForSale, now); !r) return fail(std::move(r).error());
  return false;
}

// Answers whether the batch settled any sale.
Result<bool> upload_batch(Pass& pass, const std::vector<ClaimedSale>& claimed) {
  using Clock = std::chrono::steady_clock;
  auto started = Clock::now();
  const std::string body = sales_upload_body(claimed);
  pass.add(&SalesTimings::build, started);
  started = Clock::now();
  auto reply = pass.post(kSalesSyncPath, body);
  Result<SyncResponse> response = reply ? decode_server_reply<SyncResponse>(std::move(*reply))
                                        : Result<SyncResponse>(fail(std::move(reply).error()));
  pass.add(&SalesTimings::exchange, started);
  if (!response) {
    OfflineError error = std::move(response).error();
    if (auto r = release_claimed_batch(pass.store, claimed, pass.now, error.message); !r) {
      return fail(std::move(r).error());
    }
    return fail(std::move(error));
  }
  started = Clock::now();
  auto guard = lock_store(pass.store);
  sqlite::Connection& conn = guard.conn();
  // One commit for the whole batch instead of one per sale: the verdicts of
  // 50 sales cost one disk flush. A crash before the commit leaves them
  // "sending"; the next start returns them to "pending" and the server
  // answers the re-sent sales with the orders it already made.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  if (!tx) {
    OfflineError error = map_guard_error(tx.error());
    for (const auto& sale : claimed) (void)release_sale(conn, sale.client_sale_id, error.message, pass.now);
    return fail(std::move(error));
  }
  SyncOutcome counts;  // this batch's, added to the pass once committed
  bool settled_any = false;
  std::optional<OfflineError> failure;
  for (std::size_t i = 0; i < claimed.size() && !failure; ++i) {
    auto settled = settle_sale(conn, claimed[i], *response, counts, pass.now);
    if (!settled) {
      failure = std::move(settled).error();
      if (!conn.in_transaction()) break;  // the database gave up the whole batch
      // The sales not yet settled would otherwise stay "sending" until the
      // program starts again; give them back now.
      for (std::size_t k = i; k < claimed.size(); ++k) {
        (void)release_sale(conn, claimed[k].client_sale_id, failure->message, pass.now);
      }
    } else {
      settled_any = settled_any || *settled;
    }
  }
  bool committed = false;
  if (conn.in_transaction()) {
    if (auto c = tx->commit(); c) {
      committed = true;
    } else if (!failure) {
      failure = map_guard_error(c.error());
    }
  }
  if (committed) {
    pass.outcome.synced += counts.synced;
    pass.outcome.conflicts += counts.conflicts;
  } else {
    if (!failure) failure = map_guard_error(sqlite::DbError{0, "the batch's transaction ended early"});
    // Nothing of this batch was kept, so every sale of it is "sending" again.
    for (const auto& sale : claimed) (void)release_sale(conn, sale.client_sale_id, failure->message, pass.now);
  }
  pass.add(&SalesTimings::settle, started);
  if (failure) return fail(std::move(*failure));
  return settled_any;
}

Result<void> upload_sales(Pass& pass) {
  {
    // Passes run one at a time, so a sale still "sending" now was left by an
    // earlier pass whose settling and whose release both failed (a full
    // disk, say); it goes back to the queue before this pass claims.
    auto guard = lock_store(pass.store);
    if (auto released = recover_sending_sales(guard.conn(), pass.now); !released) {
      return fail(std::move(released).error());
    }
  }
  while (true) {
    std::vector<ClaimedSale> claimed;
    {
      const auto started = std::chrono::steady_clock::now();
      auto guard = lock_store(pass.store);
      auto batch = claim_pending_batch(guard.conn(), kSalesBatchSize, pass.now);
      if (!batch) return fail(std::move(batch).error());
      claimed = std::move(*batch);
      pass.add(&SalesTimings::claim, started);
    }
    if (claimed.empty()) return {};
    pass.outcome.sent += claimed.size();
    auto settled_any = upload_batch(pass, claimed);
    if (!settled_any) return fail(std::move(settled_any).error());
    // A server that settles nothing would have the pass post the same sales
    // forever; what it left pending waits for the next pass.
    if (!*settled_any) return {};
  }
}

Result<void> forward_fiscal(Pass& pass) {
  StoreLockAccess access(pass.store);
  FiscalServerLink link;
  link.post = [&pass](const std::string&, std::string_view path, const std::string&,
                      const std::string& body) { return pass.post(path, body); };
  link.accept = [](const ServerReply& reply) -> Result<void> {
    auto value = decode_server_reply<nlohmann::json>(reply);
    if (!value) return fail(std::move(value).error());
    return {};
  };
  auto uploaded = upload_fiscal_receipts(access, pass.device.base_url, pass.token, link);
  if (!uploaded && uploaded.error().code == "unauthorized") return fail(std::move(uploaded).error());
  (void)sync_full_receipts(access, pass.now);
  return {};
}

Result<void> renew_when_due(Pass& pass) {
  bool skip = false;
  {
    auto guard = lock_store(pass.store);
    auto status = read_sync_state(guard.conn());
    if (!status) return fail(std::move(status).error());
    const auto key = pass.grant_key.copy();
    if (key && status->last_grant_ms && pass.outcome.synced == 0) {
      auto current = load_current_grant(guard.conn(), *key);
      const std::int64_t since = pass.now - *status->last_grant_ms;
      skip = current && current->has_value() &&
             grant_is_active(pass.now, guard.conn(), (*current)->offline_until_ms) && since >= 0 &&
             since < kGrantRenewalIntervalMs;
    }
  }
  if (skip) return {};
  if (auto r = pass.still_signed_in(); !r) return r;
  pass.asked = true;
  auto renewed = renew_grant(pass.store, pass.grant_key, pass.device, pass.token, pass.now);
  if (!renewed) {
    // Every failure but a network one came after the server had answered.
    if (renewed.error().code != "network_error") pass.outcome.online = true;
    pass.heard(server_answered(renewed.error()));
    return renewed;
  }
  pass.heard(true);
  pass.outcome.online = true;
  pass.outcome.grant_renewed = true;
  return {};
}

// The page's offline screens ask the server nothing, so with no sale to send
// a till that lost the server would not hear of it again until the grant is
// due; nor would a till on the shop's server hear that the shop ended the
// session (revoked it, an administrator signed the cashier out) until a sale
// or the grant's renewal met the 401. The signed-in user's own record is a
// light read that every server answers for every till, an empty one
// included: a reply of any status says the server is back, and what the
// server thinks of the question is no fault of the pass. Only its answer
// that nobody is signed in (401 "unauthorized") counts, as it would from any
// request of the pass: the session is over.
Result<void> ask_whether_back(Pass& pass) {
  if (auto r = pass.still_signed_in(); !r) return r;
  pass.asked = true;
  auto reply = send_server_request(pass.device.base_url, "GET", kSignedInUserPath, std::string_view(pass.token),
                                   std::nullopt, {});
  const bool answered = reply || server_answered(reply.error());
  pass.heard(answered);
  if (!answered) return fail(std::move(reply).error());
  pass.outcome.online = true;
  if (reply && reply->status == 401) {
    OfflineError error = error_from_reply(*reply);
    if (error.code == "unauthorized") return fail(std::move(error));
  }
  return {};
}

Result<void> main_steps(Pass& pass) {
  if (auto r = report_integrity(pass); !r) return r;
  if (auto r = upload_sales(pass); !r) return r;
  if (auto r = forward_fiscal(pass); !r) return r;
  if (auto r = renew_when_due(pass); !r) return r;
  if (!pass.asked && (pass.reach.lost() || pass.reach.session_unheard_for(pass.now, kSessionCheckIntervalMs))) {
    return ask_whether_back(pass);
  }
  return {};
}

void handle_error(Pass& pass, const OfflineError& error) {
  if (error.code == kSessionEnded) return;
  pass.outcome.error = error.message;
  if (error.code == "unauthorized") {
    // The server no longer takes the token this pass read; a cashier who
    // signed in since the pass began keeps the session.
    Result<bool> ended = end_refused_session(pass.store, pass.secrets, pass.token);
    if (ended && *ended) pass.outcome.signed_out = true;
    // Unless a later session is known to hold on, this one is over; its token goes whatever the store did.
    if ((!ended || *ended) && pass.session_ended && *pass.session_ended) (*pass.session_ended)();
  }
  if (error.code == "desktop_update_required") pass.outcome.update_required = true;
}

void record_pass(StoreLock& store, const SyncOutcome& outcome, std::int64_t now) {
  auto guard = lock_store(store);
  const bool success = outcome.online && !outcome.error;
  sqlite::Value error = outcome.error ? sqlite::Value{*outcome.error} : sqlite::Value{};
  (void)sqlite::execute_params(
      guard.conn(),
      "UPDATE sync_state SET last_attempt_ms = ?1, "
      "last_success_ms = CASE WHEN ?2 = 1 THEN ?1 ELSE last_success_ms END, "
      "last_grant_ms = CASE WHEN ?3 = 1 THEN ?1 ELSE last_grant_ms END, last_error = ?4 WHERE id = 1",
      {sqlite::Value{now}, sqlite::Value{std::int64_t{success ? 1 : 0}},
       sqlite::Value{std::int64_t{outcome.grant_renewed ? 1 : 0}}, error});
}

}  // namespace

Result<SyncStatus> read_sync_state(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT last_attempt_ms, last_success_ms, last_grant_ms, last_error FROM sync_state WHERE id = 1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return fail(map_guard_error(sqlite::DbError{0, "Query returned no rows"}));
  auto a = stmt->get_opt_i64(0);
  auto s = stmt->get_opt_i64(1);
  auto g = stmt->get_opt_i64(2);
  auto e = stmt->get_opt_text(3);
  if (!a) return fail(map_guard_error(a.error()));
  if (!s) return fail(map_guard_error(s.error()));
  if (!g) return fail(map_guard_error(g.error()));
  if (!e) return fail(map_guard_error(e.error()));
  return SyncStatus{*a, *s, *g, std::move(*e)};
}

Result<void> release_claimed_batch(StoreLock& store, const std::vector<ClaimedSale>& claimed, std::int64_t now,
                                   std::string_view message) {
  auto guard = lock_store(store);
  for (const auto& sale : claimed) {
    if (auto r = release_sale(guard.conn(), sale.client_sale_id, message, now); !r) return r;
  }
  return {};
}

std::string serialize_integrity_events(const std::vector<IntegrityEvent>& events) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : events) {
    list.push_back({{"detail", e.detail}, {"detected_at_ms", e.detected_at_ms}, {"kind", e.kind}});
  }
  nlohmann::ordered_json body = {{"events", std::move(list)}};
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string sales_upload_body(const std::vector<ClaimedSale>& claimed) {
  std::size_t size = 12;
  for (const auto& sale : claimed) size += sale.request_json.size() + 1;
  std::string body;
  body.reserve(size);
  body += R"({"sales":[)";
  for (std::size_t i = 0; i < claimed.size(); ++i) {
    if (i > 0) body += ',';
    body += claimed[i].request_json;
  }
  body += "]}";
  return body;
}

SyncOutcome run_sync_pass(StoreLock& store, SecretStore& secrets, GrantKeySlot& grant_key, ServerReach& reach,
                          std::int64_t now, SalesTimings* timings, const std::function<void()>& session_ended) {
  Pass pass{store, secrets, grant_key, reach, now, {}, {}, {}, timings, &session_ended};
  std::optional<OfflineError> error;
  auto main = [&]() -> Result<void> {
    std::optional<DeviceContext> device;
    {
      auto guard = lock_store(store);
      auto loaded = load_device_context(guard.conn());
      if (!loaded) return fail(std::move(loaded).error());
      device = std::move(*loaded);
    }
    if (!device) return {};
    auto token = secrets.get(kSessionTokenAccount);
    if (!token) {
      // The keyring failed, not the network: the shop is as reachable as the last request found
      // it, and the page must not take this pass for a lost connection (nor a sale in flight for
      // one that never left).
      pass.outcome.online = !reach.lost();
      return fail(std::move(token).error());
    }
    if (!token->has_value()) return {};
    pass.device = std::move(*device);
    pass.token = std::move(**token);
    return main_steps(pass);
  };
  if (auto r = main(); !r) handle_error(pass, r.error());
  auto lapsed = sign_out_if_grant_inactive(store, secrets, grant_key, now, session_ended);
  if (lapsed && *lapsed) pass.outcome.signed_out = true;
  record_pass(store, pass.outcome, now);
  return pass.outcome;
}

}  // namespace pelvarok
