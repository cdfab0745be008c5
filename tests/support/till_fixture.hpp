#pragma once
// A till in a test: a real offline store in a temporary folder, the secrets
// in memory (or in the secret store given), the application state around them
// as start-up makes it, and the fake shop server on loopback to pair with.

#include <cstdint>
#include <memory>
#include <string>

#include "fakes/fake_shop_server.hpp"
#include "keyring/secret_store.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

class TillFixture {
 public:
  TillFixture();
  // The till keeps its secrets in `secrets`, e.g. the desktop's keyring.
  explicit TillFixture(std::unique_ptr<SecretStore> secrets);
  TillFixture(const TillFixture&) = delete;
  TillFixture& operator=(const TillFixture&) = delete;

  [[nodiscard]] AppState& state() { return *state_; }
  // The secrets in memory; only for a till made without a store of its own.
  [[nodiscard]] MemorySecretStore& secrets();
  // Wherever the till keeps its secrets.
  [[nodiscard]] SecretStore& secret_store() { return *secrets_; }
  [[nodiscard]] FakeShopServer& server() { return server_; }
  [[nodiscard]] const std::string& store_path() const { return path_; }

  // Pairs with the fake (code accepted) and signs the cashier in; aborts on failure.
  DeviceContext pair();
  void sign_in();
  DeviceContext pair_and_sign_in();

  // One sync pass at now.
  SyncOutcome sync(std::int64_t now);
  // How often the passes so far ended the session.
  [[nodiscard]] int sessions_ended() const { return sessions_ended_; }

  // Store access under the state's lock; every failure aborts the test run.
  std::int64_t i64(const std::string& sql);
  std::string text(const std::string& sql);  // "<null>" for NULL
  void exec(const std::string& sql);
  void seed_sales(int count, std::int64_t first_seq = 1);
  // Status and last_error of one sale.
  std::string sale_status(const std::string& client_sale_id);
  std::string sale_error(const std::string& client_sale_id);

 private:
  TempDir dir_;
  std::string path_;
  FakeShopServer server_;
  MemorySecretStore* memory_ = nullptr;
  SecretStore* secrets_ = nullptr;
  std::unique_ptr<AppState> state_;
  int sessions_ended_ = 0;
};

}  // namespace pelvarok::testing
