// A session's private page data leaves with the session, in the core, by
// whichever way the session ends. The real program in the real window with
// gnome-keyring and the fake shop: cashier A, signed in with a shift open, has
// a phone order whose answer never came (its customer's phone, name and
// address kept in the page state, and in the page's memory). The session ends
// by a command (a sign-out, an unpairing) or by the shop's 401 met by a sync
// pass, while the page's script is held busy: nothing the page would do by
// itself (a reload, the sign-in page forgetting its attempts) can be what
// clears it. Ten seconds after the end no file under the home holds a byte of
// the customer, and cashier B, signed in next, reads nothing of it. A
// session the shop ends by itself, with nothing to send, is over at the till
// within a minute: the core signed out, the customer gone, the window on the
// sign-in page.
//
// Beside it, a keyring that stalls during a sign-in: the program's own limit
// passes and the sign-in page is told of a failure to read, not of a shop
// that does not exist; once the keyring answers again, the page goes on by
// itself.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/device_calls.hpp"
#include "support/page_hands.hpp"
#include "support/phone_order_attempts.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/store_peer.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Only a hung run waits this long for a condition.
constexpr std::chrono::seconds kHung{120};
// How long after the end no file may hold the customer any more.
constexpr std::chrono::seconds kGoneWithin{10};
// How long the page's script is held busy once it has asked for the end: the
// end and the ten seconds after it fit well inside.
constexpr int kPageHeldMs = 30'000;

// How soon a session the shop ended is over at the till.
constexpr std::chrono::seconds kWithinAMinute{60};
constexpr const char* kOnTheSignInPageForTheSession =
    "return location.pathname === '/login' && location.search === '?reason=session' && "
    "document.readyState === 'complete' && document.body.innerText.includes('Boshqa usullar');";

constexpr const char* kSalesSyncPath = "/api/v1/device/offline-sales/sync";
constexpr const char* kAttemptsKey = "zaviv.attempts";
// What only the phone order's body holds.
constexpr const char* kPhone = "+998 90 123 45 67";
constexpr const char* kCustomer = "Dilnoza Karimova-Buyurtma";
constexpr const char* kAddress = "Yunusobod 4-mavze, 17-uy";

enum class End { kSignOut, kUnpairing, kUnauthorizedInASyncPass };

struct EndCase {
  End end;
  const char* command;  // what the page is asked to send before it is held
};

class SessionEnd : public RealProgramTest {
 protected:
  void end_and_look(const EndCase& c);

  std::string home(const std::string& rest) const { return home_.path() + "/" + rest; }
  std::string store_file() const { return home(".local/share/uz.pelvarok.zaviv/pelvarok-offline.db"); }

  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump();
  }

  // The files under the home, but the keyring's and the driver's log, that hold
  // a byte string of the customer, as UTF-8 or as the web view's UTF-16.
  std::vector<std::string> holding_the_customer() const {
    std::vector<std::string> holders;
    const std::string needles[] = {kPhone,
                                   kCustomer,
                                   kAddress,
                                   utf16_low_first(kPhone),
                                   utf16_low_first(kCustomer),
                                   utf16_low_first(kAddress)};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home_.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string rel = fs::relative(it->path(), home_.path()).string();
      if (rel == "output.log" || rel == "run" || rel.starts_with("run/") || rel.starts_with(".local/share/keyrings")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      const std::string bytes = read_file(it->path().string());
      for (const auto& needle : needles) {
        if (bytes.find(needle) != std::string::npos) {
          holders.push_back(rel);
          break;
        }
      }
    }
    return holders;
  }

  // Whether the store still vouches for a session: what every end of one removes.
  bool store_vouches_for_a_session() const {
    int exit_status = -1;
    const std::string out =
        run_sqlite3(store_file(), "SELECT count(*) FROM app_cache WHERE key = 'session_print';", &exit_status);
    return exit_status != 0 || out.empty() || out.front() != '0';
  }

  void pair_sign_in_and_open_a_shift();
  void sign_in_with_an_open_phone_order();

  void keep_a_phone_order() {
    const std::string attempts =
        phone_order_attempts({kPhone, kCustomer, kAddress}, "branch-1", "3b9e6c1d-4f7a-4e21-8c0d-5a6b7c8d9e0f");
    ASSERT_TRUE(invoke("page_state_write", {{"key", kAttemptsKey}, {"value", attempts}}).contains("ok"));
  }

  // The session token of the last request to the shop that carried one.
  std::string last_token() const {
    std::string token;
    for (const auto& request : shop_.requests()) {
      if (auto auth = request.header("authorization"); auth && auth->starts_with("Bearer ")) token = auth->substr(7);
    }
    return token;
  }

  // Within a minute of `since`, the session the shop ended is over at the
  // till: the store vouches for none, no file holds the customer and the
  // window is on the sign-in page, saying why.
  void ended_at_the_till_within_a_minute(std::chrono::steady_clock::time_point since) {
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::seconds>(since + kWithinAMinute -
                                                              std::chrono::steady_clock::now());
    };
    EXPECT_TRUE(eventually([&] { return !store_vouches_for_a_session(); }, left())) << "the core ended the session";
    std::vector<std::string> holders;
    const bool gone = eventually([&] { return (holders = holding_the_customer()).empty(); }, left());
    std::string named;
    for (const auto& h : holders) named += "  " + h + "\n";
    EXPECT_TRUE(gone) << "the customer is still in:\n" << named;
    EXPECT_TRUE(eventually([&] { return driver_->page(kOnTheSignInPageForTheSession) == true; }, left()))
        << "the window is on the sign-in page";
    EXPECT_EQ(settled("desktop_status", json::object())["ok"].value("signed_in", json()), false);
  }

  void sign_in_from_the_sign_in_page() {
    act(R"JS(
      await click("Boshqa usullar");
      await click("Email va parol bilan kirish");
      await type("Email", "kassir@demo.uz");
      await type("Parol", "maxfiy-parol");
      await click("Kirish");
      await until(() => location.pathname !== "/login", "the page after the sign-in");
    )JS");
  }
};

// Cashier A signed in on a freshly paired till with a shift open.
void SessionEnd::pair_sign_in_and_open_a_shift() {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
  act_then_leave(kLeaveForSignIn);
  arrived("/login");
  act(kSignInAndOpenShift);
  ASSERT_FALSE(HasFatalFailure());
}

// Cashier A signed in on a paired till with a shift open, and a phone order
// whose answer never came open: in the page state, and in the page's memory
// after a reload.
void SessionEnd::sign_in_with_an_open_phone_order() {
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_a_shift());
  // The grant the first pass after the sign-in renews: an offline sale needs it.
  ASSERT_TRUE(eventually([&] { return status()["grant"].is_object(); }, kHung)) << status();
  keep_a_phone_order();
  act_then_leave(R"JS(setTimeout(() => location.reload(), 100);)JS");
  arrived("/pos");
  act(R"JS(await see("Smena № 1");)JS");
  ASSERT_FALSE(holding_the_customer().empty()) << "the open phone order is on disk";
}

// The cases' one course; each way is a test of its own below, so that each
// runs with its own time limit beside the others.
void SessionEnd::end_and_look(const EndCase& c) {
  sign_in_with_an_open_phone_order();
  ASSERT_FALSE(HasFatalFailure());

  if (c.end == End::kUnauthorizedInASyncPass) {
    // A sale recorded offline that the shop does not take yet; then the shop
    // refuses A's token, and the next pass to send the sale meets its 401.
    shop_.script_always(kSalesSyncPath, ScriptedReply::envelope(503, "unavailable", "Server band"));
    shop_.clear_log();
    const json sale = invoke(
        "journal_record_sale",
        {{"input",
          {{"client_sale_id", sale_id(1)},
           {"expected_total_amount", 500000},
           {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
           {"payments", json::array({{{"method", "cash"}, {"amount", 500000}}})}}}});
    ASSERT_TRUE(sale.contains("ok")) << sale;
    ASSERT_TRUE(eventually([&] { return shop_.count(kSalesSyncPath) >= 1; }, kHung)) << "the woken pass sent the sale";
    shop_.clear_scripts();
    shop_.script_always(kSalesSyncPath,
                        ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring"));
  }
  ASSERT_TRUE(store_vouches_for_a_session());

  // The page asks for the end and is then held busy: it reacts to nothing
  // until the files have been looked at.
  json held;
  std::thread page([&] {
    held = driver_->page("window.__ZAVIV_IPC__.invoke(" + json(c.command).dump() +
                         ", {}).catch(() => undefined);\nconst end = Date.now() + " + std::to_string(kPageHeldMs) +
                         ";\nwhile (Date.now() < end) {}\nreturn 'held';");
  });
  const bool ended = eventually([&] { return !store_vouches_for_a_session(); }, kHung);
  EXPECT_TRUE(ended) << "the session ended";
  std::vector<std::string> holders;
  const bool gone = ended && eventually([&] { return (holders = holding_the_customer()).empty(); }, kGoneWithin);
  std::string named;
  for (const auto& h : holders) named += "  " + h + "\n";
  EXPECT_TRUE(gone) << "the customer is still in, " << kGoneWithin.count() << " s after the end:\n" << named;
  page.join();
  ASSERT_EQ(held, "held") << held.dump();
  ASSERT_FALSE(HasFailure());

  // Cashier B signs in next on the same window.
  shop_.clear_scripts();
  if (c.end == End::kUnauthorizedInASyncPass) {
    // The page heard of the end from the pass and loads the sign-in page by itself.
    arrived("/login", "?reason=session");
  } else {
    if (c.end == End::kUnpairing) {
      ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
    }
    act_then_leave(kLeaveForSignIn);
    arrived("/login");
  }
  sign_in_from_the_sign_in_page();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(settled("page_state_read", {{"key", kAttemptsKey}}), json({{"ok", nullptr}}));
  EXPECT_EQ(driver_->page("return document.body.innerText.includes(" + json(kCustomer).dump() + ");"), false);
  EXPECT_TRUE(holding_the_customer().empty());
}

const EndCase kSignOut{End::kSignOut, "device_sign_out"};
const EndCase kUnpairing{End::kUnpairing, "device_unpair"};
const EndCase kUnauthorizedInASyncPass{End::kUnauthorizedInASyncPass, "sync_now"};

TEST_F(SessionEnd, ASignOutByCommandTakesThePageDataWithIt) { end_and_look(kSignOut); }
TEST_F(SessionEnd, AnUnpairingByCommandTakesThePageDataWithIt) { end_and_look(kUnpairing); }
TEST_F(SessionEnd, AnUnauthorizedAnswerToASyncPassTakesThePageDataWithIt) { end_and_look(kUnauthorizedInASyncPass); }

// The shop ends A's session (an administrator revokes it) while nothing
// waits to be sent: within a minute the till has ended it too, by the sync
// pass's read or the page's own, whichever meets the 401 first. Then B,
// signed in next, has the shop end B's session, and the page's own read is
// the first to meet it: the till ends it there, before the page has the
// reply, and the window goes to the sign-in page with the core.
TEST_F(SessionEnd, ASessionTheShopEndedEndsAtTheTillWithinAMinute) {
  sign_in_with_an_open_phone_order();
  ASSERT_FALSE(HasFatalFailure());
  const std::string a = last_token();
  ASSERT_FALSE(a.empty());
  ASSERT_TRUE(store_vouches_for_a_session());
  const auto a_revoked = std::chrono::steady_clock::now();
  shop_.revoke_session(a);
  ended_at_the_till_within_a_minute(a_revoked);
  ASSERT_FALSE(HasFailure());

  sign_in_from_the_sign_in_page();
  ASSERT_FALSE(HasFatalFailure());
  keep_a_phone_order();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(eventually([&] { return last_token() != a && !last_token().empty(); }, kHung));
  ASSERT_FALSE(holding_the_customer().empty()) << "B's open phone order is on disk";
  const auto b_revoked = std::chrono::steady_clock::now();
  shop_.revoke_session(last_token());
  act(R"JS(
    window.__ZAVIV_IPC__.invoke("api_fetch", { method: "GET", path: "/api/v1/store/pos/shifts/mine", body: null,
                                               headers: [] }).catch(() => undefined);
  )JS");
  ended_at_the_till_within_a_minute(b_revoked);
}

// The page state file is damaged while A's phone order is kept in it (its
// header overwritten while the till is down), and the next start sets it
// aside. A signs out and the computer is unpaired: ten seconds later no file
// under the home holds a byte of the customer, the set-aside copy among them.
TEST_F(SessionEnd, ADamagedFileSetAsideKeepsNoByteOfTheCustomerPastASignOutAndAnUnpairing) {
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_a_shift());
  const std::string attempts =
      phone_order_attempts({kPhone, kCustomer, kAddress}, "branch-1", "3b9e6c1d-4f7a-4e21-8c0d-5a6b7c8d9e0f");
  ASSERT_TRUE(invoke("page_state_write", {{"key", kAttemptsKey}, {"value", attempts}}).contains("ok"));
  ASSERT_FALSE(holding_the_customer().empty()) << "the open phone order is on disk";

  const std::string file = home(".local/share/uz.pelvarok.zaviv/page-state.db");
  ASSERT_NO_FATAL_FAILURE(kill_and_start([&] {
    std::string bytes = read_file(file);
    ASSERT_GT(bytes.size(), 16u);
    bytes.replace(0, 16, "Not a page state");
    write_file(file, bytes);
  }));
  const json started = status();
  ASSERT_TRUE(started["page_state_set_aside"].is_string()) << started;

  ASSERT_TRUE(invoke("device_sign_out", json::object()).contains("ok"));
  ASSERT_TRUE(invoke("device_unpair", json::object()).contains("ok"));
  std::vector<std::string> holders;
  const bool gone = eventually([&] { return (holders = holding_the_customer()).empty(); }, kGoneWithin);
  std::string named;
  for (const auto& h : holders) named += "  " + h + "\n";
  EXPECT_TRUE(gone) << "the customer is still in, " << kGoneWithin.count() << " s after the end:\n" << named;
}

// The keyring stopped (as a stalled gnome-keyring does) while the cashier
// comes to the sign-in page and signs in: every call the program makes to it
// waits past the program's limit. Then the keyring answers again.
class KeyringStallAtSignIn : public RealProgramTest {
 protected:
  void TearDown() override {
    if (keyring_ > 0) ::kill(keyring_, SIGCONT);
    RealProgramTest::TearDown();
  }
  json act(const std::string& steps) {
    return driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
  }
};

TEST_F(KeyringStallAtSignIn, ThePageGoesOnByItselfOnceTheKeyringAnswers) {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
  ASSERT_EQ(::kill(keyring_, SIGSTOP), 0);
  const json left = act(kLeaveForSignIn);
  ASSERT_TRUE(left == "done" || (left.is_object() && left.value("message", "").find("unload") != std::string::npos))
      << left.dump();
  ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kHung));
  ASSERT_EQ(act(R"JS(
    await click("Boshqa usullar");
    await click("Email va parol bilan kirish");
    await type("Email", "kassir@demo.uz");
    await type("Parol", "maxfiy-parol");
    await click("Kirish");
  )JS"),
            "done");
  // The program gives up on the keyring: the page says what it was told.
  const json told = act(R"JS(
    await until(() => document.body.innerText.includes("Do'kon topilmadi") || document.querySelector("[role=alert]"),
                "a failure told", 120000);
  )JS");
  ASSERT_EQ(told, "done") << told.dump();
  ASSERT_EQ(::kill(keyring_, SIGCONT), 0);

  // Nobody presses "Qayta urinish": the sign-in form is back with no word of a missing shop.
  const json back = act(R"JS(
    await until(() => !document.body.innerText.includes("Do'kon topilmadi") && field("Email") && button("Kirish"),
                "the sign-in form", 90000);
  )JS");
  EXPECT_EQ(back, "done") << back.dump();
  ASSERT_FALSE(HasFailure());
  const json signed_in = act(R"JS(
    if (!field("Parol").value) await type("Parol", "maxfiy-parol");
    await click("Kirish");
    await until(() => location.pathname !== "/login", "the page after the sign-in", 90000);
  )JS");
  EXPECT_EQ(signed_in, "done") << signed_in.dump();
}

}  // namespace
}  // namespace pelvarok::testing
