// The real program end to end, driven from its own page through the page's
// channel (window.__ZAVIV_IPC__.invoke): under a private Xvfb and session bus
// with gnome-keyring as the secret store, a private cupsd with a raw receipt
// queue, the fake shop server and the fake fiscal module, all on loopback.
// A cashier pairs the till, signs in, gets a grant from the sync thread,
// sells offline, sees the sale uploaded once, registers a fiscal receipt,
// prints, signs out and unpairs; no secret ever reaches the store file or
// the program's output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "keyring/libsecret_store.hpp"
#include "keyring/secret_store.hpp"
#include "support/keyring_peek.hpp"
#include "support/private_session_bus.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/store_peer.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// The real program under a display, a bus and a HOME of the test's own, without
// the keyring, the printer or the fakes.
class ProgramUnderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    // The program keeps everything under this test's HOME.
    use_home(home_.path());
  }
  void TearDown() override { driver_.reset(); }

  void start_driver() {
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
  }

  json invoke(const std::string& cmd, const json& args) { return driver_->invoke(cmd, args); }

  std::string data_dir() const { return program_data_dir(home_.path()); }

  VirtualDisplay display_;
  TempDir home_;
  std::unique_ptr<ProgramDriver> driver_;
};

class RealProgram : public RealProgramTest {
 protected:
  std::string data_dir() const { return program_data_dir(home_.path()); }

  // Every byte the program left on disk in its data directory.
  std::string store_bytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      all += read_file(data_dir() + "/pelvarok-offline.db" + suffix);
    }
    return all;
  }
};

TEST_F(RealProgram, ATillsDayFromPairingToUnpairing) {
  ASSERT_TRUE(driver_->start_session());

  // Pairing with the shop at its loopback address.
  const json paired = invoke("device_pair", {{"base_url", shop_.base_url()},
                                             {"code", FakeShopServer::kPairingCode},
                                             {"name", "Kassa 1"}});
  ASSERT_TRUE(paired.contains("ok")) << paired;
  EXPECT_EQ(paired["ok"]["base_url"], shop_.base_url());
  const std::string device_id = paired["ok"]["device_id"];
  const std::optional<std::string> device_secret = shop_.device_secret(device_id);
  ASSERT_TRUE(device_secret.has_value());
  EXPECT_EQ(status()["paired"], false);  // no grant yet

  // A wrong password, then the right one; the sync thread then fetches the grant.
  EXPECT_EQ(invoke("device_sign_in", {{"email", FakeShopServer::kEmail}, {"password", "xato-parol"}}),
            json({{"err", {{"code", "invalid_credentials"}, {"message", "Email yoki parol noto'g'ri"}}}}));
  EXPECT_EQ(invoke("device_sign_in", {{"email", FakeShopServer::kEmail}, {"password", FakeShopServer::kPassword}}),
            json({{"ok", json::parse(FakeShopServer::kMe)}}));
  ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, std::chrono::seconds(60)))
      << status() << read_file(home_.file("output.log"));
  const json granted = status();
  EXPECT_EQ(granted["grant"]["state"], "active");
  EXPECT_EQ(granted["signed_in"], true);
  EXPECT_EQ(granted["online"], true);

  // The secrets live in the desktop's keyring, not in the store.
  const auto token = secret_get(kSessionTokenAccount);
  ASSERT_TRUE(token.ok() && token->has_value());
  const auto kept_secret = secret_get(device_secret_account(device_id));
  ASSERT_TRUE(kept_secret.ok() && kept_secret->has_value());
  EXPECT_EQ(**kept_secret, *device_secret);

  // An offline sale from the grant's catalog; the sync thread uploads it once.
  const json catalog = invoke("offline_catalog", json::object());
  ASSERT_TRUE(catalog.contains("ok")) << catalog;
  ASSERT_EQ(catalog["ok"].size(), 1u) << catalog;
  EXPECT_EQ(catalog["ok"][0]["variant_id"], "var-1");
  const std::string sale = sale_id(42);
  const json recorded = invoke(
      "journal_record_sale",
      {{"input",
        {{"client_sale_id", sale},
         {"expected_total_amount", 500000},
         {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
         {"payments", json::array({{{"method", "cash"}, {"amount", 500000}, {"tendered_amount", 500000}}})}}}});
  ASSERT_TRUE(recorded.contains("ok")) << recorded;
  EXPECT_EQ(recorded["ok"]["status"], "pending");
  EXPECT_EQ(recorded["ok"]["device_seq"], 1);
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, std::chrono::seconds(60))) << status();

  // A fiscal receipt registered with the module, forwarded by the next pass.
  EXPECT_TRUE(invoke("fiscal_settings_save", {{"settings",
                                              {{"enabled", true},
                                               {"base_url", module_.base_url()},
                                               {"factory_id", std::string(kFakeFactoryId)},
                                               {"terminal_id", nullptr}}}})
                  .contains("ok"));
  const json fiscal = invoke(
      "fiscal_register",
      {{"input",
        {{"operation", "sale"},
         {"client_sale_id", sale},
         {"time", "2026-01-02 14:30:00"},
         {"lines", json::array({{{"name", "Non"},
                                 {"spic", "10202001001000000"},
                                 {"package_code", "1504598"},
                                 {"owner_type", 0},
                                 {"qty", 1000},
                                 {"line_amount", 500000},
                                 {"discount_amount", 0},
                                 {"vat_bp", 1200}}})},
         {"cash_amount", 500000},
         {"card_amount", 0}}}});
  ASSERT_TRUE(fiscal.contains("ok")) << fiscal;
  EXPECT_EQ(fiscal["ok"]["status"], "registered");
  EXPECT_EQ(fiscal["ok"]["terminal_id"], std::string(kFakeTerminalId));
  EXPECT_EQ(module_.registered_txids().size(), 1u);
  EXPECT_TRUE(eventually([&] { return !shop_.fiscal_receipts().empty(); }, std::chrono::seconds(60)));

  // A receipt printed on the raw queue of the private cupsd.
  EXPECT_TRUE(invoke("printer_settings_save", {{"settings",
                                               {{"printer", "Receipt58"},
                                                {"width_mm", 58},
                                                {"cut", true},
                                                {"open_drawer", false},
                                                {"auto_print", false}}}})
                  .contains("ok"));
  const json printers = invoke("printers_list", json::object());
  ASSERT_TRUE(printers.contains("ok")) << printers;
  EXPECT_EQ(printers["ok"]["settings"]["printer"], "Receipt58");
  EXPECT_EQ(invoke("print_document",
                   {{"doc",
                     {{"lines", json::array({{{"kind", "center"}, {"text", "Demo do'kon"}, {"bold", true}},
                                             {{"kind", "pair"}, {"left", "Non"}, {"right", "5 000"}},
                                             {{"kind", "divider"}},
                                             {{"kind", "text"}, {"text", "Xaridingiz uchun rahmat!"}}})}}},
                    {"cash_sale", true}}),
            json({{"ok", nullptr}}));
  const auto jobs = printer_.wait_for_jobs(1, 120000);
  ASSERT_EQ(jobs.size(), 1u) << cupsd_.error_log();
  EXPECT_NE(jobs[0].find("Xaridingiz uchun rahmat!"), std::string::npos);
  EXPECT_NE(jobs[0].find("Demo do'kon"), std::string::npos);

  // Signing out and unpairing; the till is back to new.
  EXPECT_EQ(invoke("device_sign_out", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(shop_.count("/api/v1/auth/logout"), 1u);
  EXPECT_EQ(invoke("device_unpair", json::object()), json({{"ok", nullptr}}));
  const json after = status();
  EXPECT_EQ(after["paired"], false);
  EXPECT_EQ(after["device"], nullptr);
  EXPECT_EQ(after["signed_in"], false);
  EXPECT_EQ(invoke("journal_record_sale",
                   {{"input",
                     {{"client_sale_id", sale_id(43)},
                      {"expected_total_amount", 500000},
                      {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
                      {"payments", json::array({{{"method", "cash"}, {"amount", 500000}}})}}}}),
            json({{"err",
                   {{"code", "not_paired"}, {"message", "Offline ruxsat hali olinmagan. Internetga ulanib kiring"}}}}));
  // The unpairing answers once it owes the keyring the removal; the keyring then carries it out.
  EXPECT_TRUE(eventually(
      [&] {
        const auto gone = secret_get(device_secret_account(device_id));
        return gone.ok() && !gone->has_value();
      },
      std::chrono::seconds(60)));

  // The sale reached the server exactly once, however many passes ran.
  EXPECT_EQ(shop_.sale_receipts().at(sale), 1);
  EXPECT_EQ(shop_.stored_sales(), 1u);

  // No secret in the store file or in anything the program printed.
  const std::string disk = store_bytes();
  const std::string output = read_file(home_.file("output.log"));
  ASSERT_FALSE(disk.empty());
  for (const std::string& secret : {std::string(FakeShopServer::kPassword), **token, *device_secret}) {
    EXPECT_EQ(disk.find(secret), std::string::npos) << "a secret in the store file";
    EXPECT_EQ(output.find(secret), std::string::npos) << "a secret in the program's output";
  }
}

// A keyring that stops answering (stopped here; an unlock prompt nobody
// answers does the same) must not hold the window: the status the page asks
// for every 10 seconds, a sale posted a second later and the cached profile
// are answered at once, from what the program already knows, while the
// keyring still holds every call sent to it.
TEST_F(RealProgram, AKeyringThatDoesNotAnswerNeverHoldsTheWindow) {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                     {"code", FakeShopServer::kPairingCode},
                                     {"name", "Kassa 1"}})
                  .contains("ok"));
  ASSERT_TRUE(invoke("device_sign_in", {{"email", FakeShopServer::kEmail}, {"password", FakeShopServer::kPassword}})
                  .contains("ok"));
  ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, std::chrono::seconds(60))) << status();

  ASSERT_EQ(::kill(keyring_, SIGSTOP), 0);
  const json sale = {{"client_sale_id", sale_id(7)},
                     {"expected_total_amount", 500000},
                     {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
                     {"payments", json::array({{{"method", "cash"}, {"amount", 500000}}})}};
  const json seen = driver_->page(R"(
    const timed = async (cmd, args) => {
      const started = performance.now();
      try {
        const value = await window.__ZAVIV_IPC__.invoke(cmd, args);
        return {ok: value, ms: performance.now() - started};
      } catch (e) {
        return {err: e, ms: performance.now() - started};
      }
    };
    const status = timed("desktop_status", {});
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const sale = await timed("journal_record_sale", {input: )" + sale.dump() + R"(});
    const cached = await timed("cached_me", {});
    return {status: await status, sale, cached};)");
  ASSERT_EQ(::kill(keyring_, SIGCONT), 0);

  // A window waiting on the keyring answered after its 25 s bound; these take
  // milliseconds. The limit sits far from both so that two busy cores under the
  // sanitizers cannot make a sound program fail it.
  for (const char* name : {"status", "sale", "cached"}) {
    ASSERT_TRUE(seen[name].contains("ok")) << name << ": " << seen;
    EXPECT_LT(seen[name]["ms"].get<double>(), 5000.0) << name << ": " << seen;
  }
  EXPECT_EQ(seen["status"]["ok"]["signed_in"], true);
  EXPECT_EQ(seen["sale"]["ok"]["status"], "pending");
  EXPECT_EQ(seen["cached"]["ok"], json::parse(FakeShopServer::kMe));
}

// The pid of the program itself among the processes of the driver's session.
pid_t program_pid(const ProgramDriver& driver) {
  for (const auto& process : processes_with(driver.marker_entry())) {
    std::error_code ec;
    if (std::filesystem::equivalent("/proc/" + std::to_string(process.pid) + "/exe", PELVAROK_PROGRAM, ec)) {
      return process.pid;
    }
  }
  return -1;
}

// A support person's sqlite3 tool on the store beside the running program:
// the program must keep its locks on the store, or the tool takes the
// write-ahead log away at its first query and what the program saves
// afterwards never reaches the store.
TEST_F(ProgramUnderTest, KeepsItsStoreLocksWhileTheSqlite3ToolReadsAndWrites) {
  start_driver();
  ASSERT_TRUE(driver_->start_session());
  pid_t program = -1;
  ASSERT_TRUE(eventually([&] { return (program = program_pid(*driver_)) > 0; }, std::chrono::seconds(60)));
  const std::string store = data_dir() + "/pelvarok-offline.db";
  // The store is opened during start-up, before the page runs.
  std::set<ino_t> locked;
  eventually([&] { return (locked = locked_inodes(program)).count(inode_of(store + "-shm")) == 1; },
             std::chrono::seconds(60));
  EXPECT_EQ(locked.count(inode_of(store)), 1u) << "no lock on the store";
  EXPECT_EQ(locked.count(inode_of(store + "-shm")), 1u) << "no lock on the -shm";

  constexpr int kRounds = 10;
  json settings = {{"printer", ""}, {"width_mm", 58}, {"cut", true}, {"open_drawer", false}, {"auto_print", false}};
  for (int i = 1; i <= kRounds; ++i) {
    settings["printer"] = "Receipt-" + std::to_string(i);
    ASSERT_TRUE(invoke("printer_settings_save", {{"settings", settings}}).contains("ok"));
    int code = -1;
    const std::string seen = run_sqlite3(store,
                                         "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('tool." +
                                             std::to_string(i) +
                                             "', 'x', 0); SELECT json_extract(value, '$.printer') FROM app_cache "
                                             "WHERE key = 'printer.settings';",
                                         &code);
    ASSERT_EQ(code, 0) << seen;
    ASSERT_EQ(seen, "Receipt-" + std::to_string(i) + "\n") << "the tool sees what the program saved";
  }
  driver_.reset();  // the program ends

  int code = -1;
  EXPECT_EQ(run_sqlite3(store,
                        "SELECT count(*) FROM app_cache WHERE key LIKE 'tool.%'; SELECT json_extract(value, "
                        "'$.printer') FROM app_cache WHERE key = 'printer.settings'; PRAGMA integrity_check;",
                        &code),
            std::to_string(kRounds) + "\nReceipt-" + std::to_string(kRounds) + "\nok\n");
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace pelvarok::testing
