/*
 * Assembles a working till around a real store file and drives it through the program's own
 * pairing, sign-in and sync functions. Construction opens the store and hands it with the secrets
 * to AppState; the helpers then work on that shared state, taking the store's lock for direct SQL.
 * Failures end in fatal(), so callers get no error to check.
 */
#include "support/till_fixture.hpp"

#include "offline/db.hpp"
#include "remote/device_session.hpp"
#include "remote/pairing.hpp"
#include "state/vouched_session.hpp"
#include "support/memory_secret_store.hpp"
#include "support/seed_sales.hpp"
#include "sync/sync_pass.hpp"

namespace pelvarok::testing {

TillFixture::TillFixture() : TillFixture(std::make_unique<MemorySecretStore>()) {
  // The cast holds because this constructor made the store itself; with a store passed in, memory_
  // stays null and secrets() refuses.
  memory_ = static_cast<MemorySecretStore*>(secrets_);
}

// path_ can use dir_ because dir_ is declared first. Destruction runs the other way, so the state
// goes before the server and the directory.
TillFixture::TillFixture(std::unique_ptr<SecretStore> secrets) : path_(dir_.file("pelvarok-offline.db")) {
  auto conn = open_offline_store(path_);
  if (!conn) fatal("test store: " + conn.error().display());
  // Taken before the move below, which leaves the unique_ptr empty.
  secrets_ = secrets.get();
  state_ = std::make_unique<AppState>(std::move(secrets), nullptr, std::move(*conn), std::nullopt,
                                      initial_update_status(""));
  // As at start: the session token counts only while the store vouches for it.
  if (auto r = vouch_for_stored_session(*state_); !r) fatal("test store: " + r.error().display());
}

MemorySecretStore& TillFixture::secrets() {
  if (memory_ == nullptr) fatal("this till keeps its secrets in a store of its own");
  return *memory_;
}

DeviceContext TillFixture::pair() {
  auto r = pair_device(state_->store, *secrets_, server_.base_url(), FakeShopServer::kPairingCode, "Kassa kompyuteri",
                       1'700'000'000'000);
  if (!r) fatal("test pairing failed: " + r.error().display());
  return *r;
}

void TillFixture::sign_in() {
  auto r = pelvarok::sign_in(state_->store, *secrets_, FakeShopServer::kEmail, FakeShopServer::kPassword);
  if (!r) fatal("test sign-in failed: " + r.error().display());
}

DeviceContext TillFixture::pair_and_sign_in() {
  // Pairing comes first: it is the call given the server's address, while sign_in gets just the
  // store, the secrets and the credentials.
  DeviceContext d = pair();
  sign_in();
  return d;
}

SyncOutcome TillFixture::sync(std::int64_t now) {
  return run_sync_pass(state_->store, *secrets_, state_->grant_key, state_->server_reach, now, nullptr,
                       [this] { ++sessions_ended_; });
}

std::int64_t TillFixture::i64(const std::string& sql) {
  auto guard = lock_store(state_->store);
  return query_i64(guard.conn(), sql);
}

std::string TillFixture::text(const std::string& sql) {
  auto guard = lock_store(state_->store);
  return query_text(guard.conn(), sql);
}

void TillFixture::exec(const std::string& sql) {
  auto guard = lock_store(state_->store);
  auto r = guard->exec(sql);
  if (!r) fatal("test exec failed: " + sql + ": " + r.error().description);
}

void TillFixture::seed_sales(int count, std::int64_t first_seq) {
  auto guard = lock_store(state_->store);
  // Qualified because the member of the same name hides the free function here.
  testing::seed_sales(guard.conn(), count, first_seq);
}

std::string TillFixture::sale_status(const std::string& client_sale_id) {
  return text("SELECT status FROM offline_sales WHERE client_sale_id = '" + client_sale_id + "'");
}

std::string TillFixture::sale_error(const std::string& client_sale_id) {
  return text("SELECT last_error FROM offline_sales WHERE client_sale_id = '" + client_sale_id + "'");
}

}  // namespace pelvarok::testing
