/*
 * Drives the real program through its page against the fakes, and reads back what the page, the
 * core's file and the printer hold. SetUp joins the two shop fakes; pairing then starts the driver
 * session that later page steps and channel calls run in, so it comes before signing in. Steps
 * typed into the page go through act(), and core commands go through invoke(), whose reply carries
 * "ok" when the command succeeded.
 */
#include "support/page_shop_program.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "offline/page_state.hpp"
#include "support/page_hands.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

using nlohmann::json;

void PageShopProgramTest::SetUp() {
  RealProgramTest::SetUp();
  // A fatal assertion in the base SetUp leaves only that function, so it is checked here before
  // going on.
  if (HasFatalFailure()) return;
  // page_ was started when the fixture was constructed; its failure surfaces here, before port 0
  // could be forwarded to.
  ASSERT_TRUE(page_.ok()) << page_.error();
  forward_to_page_shop(shop_, page_);
}

void PageShopProgramTest::act(const std::string& steps) {
  // The closing return is reached only if no step threw. A throw comes back as an object with
  // script_error, which differs from "done" and is printed with the program's log.
  const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
  ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
}

void PageShopProgramTest::pair_with_the_fiscal_module() {
  // The channel calls below run as scripts in the page, so the session has to exist first.
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                     {"code", FakeShopServer::kPairingCode},
                                     {"name", "Kassa 1"}})
                  .contains("ok"));
  ASSERT_TRUE(invoke("fiscal_settings_save", {{"settings", {{"enabled", true}, {"base_url", module_.base_url()},
                                                            {"factory_id", std::string(kFakeFactoryId)},
                                                            {"terminal_id", std::string(kFakeTerminalId)}}}})
                  .contains("ok"));
}

void PageShopProgramTest::sign_in_and_open_a_shift() {
  // Only a hung run waits this long.
  constexpr std::chrono::seconds kSignInHung{120};
  // act() asserts in its own frame, so the wrapper is what makes a failed step end this method
  // too.
  ASSERT_NO_FATAL_FAILURE(act(kLeaveForSignIn));
  ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kSignInHung));
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await click("Boshqa usullar");
    await click("Email va parol bilan kirish");
    await type("Email", "owner@nonvoy.uz");
    await type("Parol", "owner-parol-1");
    await click("Kirish");
    await click("Kassani ochish", 30000);
    await click("Smenani ochish", 30000);
    await see("Smena № ", 30000);
    await until(() => tile("Non"), "the catalog", 30000);
  )JS"));
  // The shift number on the screen does not prove that the core holds its grant, so the core's
  // status is polled. A grant that is null, or one without a text shift_id, keeps the wait going;
  // is_object() comes first because value() throws on anything else.
  ASSERT_TRUE(eventually(
      [&] {
        const json grant = status()["grant"];
        return grant.is_object() && grant.value("shift_id", json()).is_string();
      },
      kSignInHung))
      << status();
}

void PageShopProgramTest::print_receipts_by_themselves() {
  ASSERT_TRUE(invoke("printer_settings_save", {{"settings", {{"printer", "Receipt58"}, {"width_mm", 58}, {"cut", true},
                                                             {"open_drawer", false}, {"auto_print", true}}}})
                  .contains("ok"));
}

void PageShopProgramTest::book_the_sale_and_hold_its_reply(Gate& gate) {
  ScriptedReply held;
  held.pass = true;
  // The gate is captured by reference, so it has to outlive the scripted reply.
  held.after_handling = [&gate] { gate.hold(); };
  shop_.script("/api/v1/store/pos/sales", held);
}

json PageShopProgramTest::page_state(const std::string& key) {
  // A reply with "err" has no "ok" and so gives null, the same as a key with nothing stored.
  return invoke("page_state_read", {{"key", key}}).value("ok", json());
}

bool PageShopProgramTest::page_state_file_holds(const std::string& key) {
  const std::string file = program_data_dir(home_.path()) + "/" + std::string(kPageStateFileName);
  sqlite3* db = nullptr;
  bool held = false;
  // Read-only mode makes a missing file an error instead of creating an empty one.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The program may be writing the same file; a lock is waited out for up to 5 seconds before
    // the read gives up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM page_state WHERE key = ?", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(read, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) == SQLITE_OK) {
      // Only a found row counts: no match, a lock that outlasts the wait or any other error leaves
      // the answer false.
      held = sqlite3_step(read) == SQLITE_ROW;
    }
    // The statement has to go before its connection closes. Both calls accept null, so the failure
    // paths need no branches of their own.
    sqlite3_finalize(read);
  }
  sqlite3_close(db);
  return held;
}

std::vector<std::string> PageShopProgramTest::printed_when_settled() {
  std::vector<std::string> jobs;
  std::string unfinished;
  std::string handed;
  // The check is non-fatal, so the jobs seen so far are still returned after a timeout.
  EXPECT_TRUE(eventually(
      [&] {
        // Nothing may be pending before the totals are compared; a failed lpstat only means
        // another try.
        if (cupsd_.run_tool("lpstat -W not-completed -o", &unfinished) != 0 || !unfinished.empty()) return false;
        if (cupsd_.run_tool("lpstat -W all -o", &handed) != 0) return false;
        jobs = printer_.jobs();
        // lpstat lists one job per line, so three newlines in its output need three jobs at the
        // printer.
        return static_cast<std::size_t>(std::count(handed.begin(), handed.end(), '\n')) == jobs.size();
      },
      std::chrono::seconds(120)))
      << "unfinished: " << unfinished << "\nhanded: " << handed << "\nreceived: " << jobs.size() << "\n"
      << cupsd_.error_log();
  return jobs;
}

}  // namespace pelvarok::testing
