// The asynchronous commands through the real channel and dispatcher, as one
// till's working day against the fake shop server and the fake fiscal module
// on loopback: every step's exact answer (or rejection), the events it sends
// before its answer, and the wake messages it sends: exactly one after each
// successful sign-in, browser login, fiscal registration and retry, and after
// each recorded sale; none after a failure or for any other command.

#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>
#include <thread>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/browser_login.hpp"
#include "remote/login_values.hpp"
#include "state/state_access.hpp"
#include "support/command_harness.hpp"
#include "support/json_match.hpp"
#include "support/sale_fixture.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// The byte 0xFF cannot occur in UTF-8, so the page must see it as one U+FFFD. Taking the body as a
// std::string lets a caller pass a NUL inside it, as the body of eight bytes does: seven of JSON
// and the NUL.
ScriptedReply bad_content_type(std::string body) {
  ScriptedReply reply;
  reply.content_type = "application/json\xFF";
  reply.body = std::move(body);
  return reply;
}

// One row of a scenario: what to send and what must come of it. The constructor's defaults stand
// for a call that wakes nothing and sends no event, so a row says more only where it differs. args
// and expected are JSON text that run parses; malformed text throws there instead of failing a
// comparison.
struct Step {
  Step(std::string label_, std::string cmd_, std::string args_, std::string expected_, std::size_t wakes_ = 0,
       std::vector<std::string> events_ = {}, std::function<void()> before_ = nullptr,
       std::function<void()> after_ = nullptr)
      : label(std::move(label_)), cmd(std::move(cmd_)), args(std::move(args_)), expected(std::move(expected_)),
        wakes(wakes_), events(std::move(events_)), before(std::move(before_)), after(std::move(after_)) {}
  std::string label;
  std::string cmd;
  std::string args;
  std::string expected;               // the answer envelope; "<any>" for values made now
  // Compared exactly, so a second wake fails the step just as a missing one does.
  std::size_t wakes;
  // Leaves out the closing "answer" entry, which run adds itself.
  std::vector<std::string> events;    // event names, in order, all before the answer
  std::function<void()> before;       // arranges the peers for this step
  // Runs once the answer, wakes and events have been checked. A command called from here leaves
  // entries of its own in the harness log, which must be drained before the next step.
  std::function<void()> after;        // checks what the step left behind
};

// One computer with its two peers. gtest builds a new fixture for each test, so pairing, session
// and receipts carry over from step to step within a test.
class TillDay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Raising the window is the step just before the wake of a successful login.
    h.services().raise_window = [this] {
      ++raised;
      // take_wakes empties the count, so this shows that no wake had been sent when the window was
      // raised; the one that follows is left for run to count.
      EXPECT_EQ(h.take_wakes(), 0u);
    };
    // Set around the present moment, issued a minute ago and good for another 24 hours (86,400,000
    // ms), so the grant is in force whenever the test runs.
    GrantSpec grant;
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 86'400'000;
    shop.set_grant(grant);
  }

  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the process, and an exception thrown
    // inside run would skip the join there. Here the thread is finished before any member is
    // destroyed.
    if (browser.joinable()) browser.join();
  }

  // The code exchange's answer for the computer as it is paired now.
  void answer_connect_for_paired_device() {
    DeviceContext paired;
    {
      // The inner scope holds the store's lock for the read alone and frees it before the reply is
      // built.
      auto guard = h.state().store.lock();
      // Takes the stored pairing out without a check, so this helper belongs in a step that comes
      // after pairing.
      paired = load_device_context(guard.conn()).value().value();
    }
    // Copied from the store instead of written as constants: the expected pairing answer leaves
    // five of these seven values open, and the exchange must describe the same computer.
    json device = {{"device_id", paired.device_id},     {"tenant_id", paired.tenant_id},
                   {"tenant_slug", paired.tenant_slug}, {"tenant_name", paired.tenant_name},
                   {"branch_id", paired.branch_id},     {"register_id", paired.register_id},
                   {"register_name", paired.register_name}};
    ScriptedReply r;
    r.body = json{{"token", "tok-from-browser"}, {"me", json::parse(FakeShopServer::kMe)}, {"device", device}}.dump();
    shop.script_always("/api/v1/device/connect/token", r);
  }

  // A browser that follows the opened address to the listener's callback.
  BrowserOpener browser_answering(std::string query) {
    // Plays the browser's part in a login. It reads port and state out of the opened address and
    // calls back with the same state, followed by query, which therefore starts with "&":
    // "&code=c0de" gives /callback?state=S&code=c0de for a state S.
    return [this, query](const std::string& url) -> Result<void> {
      const auto pairs = parse_query_pairs(url.substr(url.find('?') + 1));
      const int port = std::stoi(pairs.at("port"));
      const std::string state = pairs.at("state");
      // The request has its own thread so that the opener can return to the login that called it
      // while the callback still waits for its reply. The values are captured by copy because the
      // opener's locals may be gone by then. Assigning over a joinable thread would end the
      // process, so an earlier browser must have been joined first, which run does after each
      // step.
      browser = std::thread([port, state, query] {
        httplib::Client client("127.0.0.1", port);
        // Limits how long a listener that accepts the connection but sends no reply can hold up
        // the join.
        client.set_read_timeout(5, 0);
        (void)client.Get(("/callback?state=" + state + query).c_str());
      });
      return {};
    };
  }

  // Plays the steps in order on the same state, each starting where the last one ended. Wakes and
  // log entries from before are dropped first, so the first step counts only its own. The checks
  // here are EXPECTs, which do not stop the loop: after one failed step, later failures may be
  // mere consequences of it.
  void run(const std::vector<Step>& steps) {
    (void)h.take_wakes();
    (void)h.take_log();
    for (const auto& s : steps) {
      // Adds the step's label to the failures reported below, including those raised inside before
      // and after.
      SCOPED_TRACE(s.label);
      if (s.before) s.before();
      const json answer = h.call(s.cmd, json::parse(s.args));
      EXPECT_TRUE(JsonMatches(json::parse(s.expected), answer)) << s.cmd << " answered " << answer;
      // Taken before after runs, so that a wake caused by the checking code is not charged to this
      // step.
      EXPECT_EQ(h.take_wakes(), s.wakes);
      std::vector<std::string> names;
      const auto log = h.take_log();
      for (const auto& entry : log) names.push_back(entry.name);
      std::vector<std::string> expected_names = s.events;
      // With the answer placed last, the comparison also checks order: an event logged behind the
      // answer gives a different list, as does a missing or extra one.
      expected_names.push_back("answer");
      EXPECT_EQ(names, expected_names);
      if (s.after) s.after();
      // The next step may start another browser, so this one has to be finished by then.
      if (browser.joinable()) browser.join();
    }
  }

  // A sale of one line whose 15000 is paid wholly in cash, the total_amount that the answers show.
  // Only the order id differs between calls, and it gives the receipt its key: o-1 becomes
  // sale:o-1. It is put into the JSON unescaped, so it must hold no quote or backslash.
  std::string fiscal_input(const std::string& order_id) {
    return R"({"input":{"operation":"sale","order_id":")" + order_id +
           R"(","time":"2026-01-02 14:30:00","lines":[{"name":"Non","spic":"10202001001000000","package_code":"1504598","owner_type":0,"qty":1000,"line_amount":15000,"discount_amount":0,"vat_bp":1200}],"cash_amount":15000,"card_amount":0}})";
  }

  // The peers are declared before the harness, so they are built first and destroyed after it; the
  // harness does not outlive the servers it talks to.
  FakeShopServer shop;
  FakeFiscalModule module;
  CommandHarness h;
  std::thread browser;
  // Counts over the whole test, as run does not reset it.
  int raised = 0;
};

constexpr const char* kNotPairedDevice =
    R"({"ok":false,"error":{"code":"not_paired","message":"Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling"}})";
// Same code as the answer above but another message: it comes from recording a sale without a
// grant key. A computer that is paired but has not yet fetched a grant gets it, and so does one
// that has been unpaired.
constexpr const char* kNoGrantKey =
    R"({"ok":false,"error":{"code":"not_paired","message":"Offline ruxsat hali olinmagan. Internetga ulanib kiring"}})";

// The steps form one story and their order carries the test: pairing comes before signing in, the
// sync that brings the grant before the recorded sale, and the upload before unpairing, which is
// refused while a sale waits. Moving or removing a step changes what later ones must answer, for
// instance the attempts of a receipt or the counts of a sync.
TEST_F(TillDay, EveryStepAnswersExactlyWithItsEventsAndWakes) {
  const std::string base = shop.base_url();
  // The expected answer to pairing. The pair step sends the address with a slash at the end, while
  // base has none, so this also checks that the slash is dropped.
  const std::string device = R"({"base_url":")" + base +
                             R"(","device_id":"<any>","tenant_id":"tenant-1","tenant_slug":"<any>","tenant_name":"<any>","branch_id":"branch-1","register_id":"<any>","register_name":"<any>","paired_at_ms":"<any>"})";
  // Sent three times: refused before the first grant, recorded as device_seq 1 once there is one,
  // and refused again after unpairing. The recorded one must answer replayed false, so the earlier
  // refusal does not count as a first attempt.
  const std::string sale = R"({"input":{"client_sale_id":")" + sale_id(1) +
                           R"(","expected_total_amount":500000,"lines":[{"variant_id":"var-1","qty":1000}],"payments":[{"method":"cash","amount":500000,"tendered_amount":null}]}})";
  // Signing in by password and through the browser must both answer with this same value.
  const std::string me = std::string(R"({"ok":true,"value":)") + FakeShopServer::kMe + "}";
  // Leaves grant_renewed and the sent and synced counts open; the step that uses it looks at the
  // grant key itself to see what the pass achieved.
  const std::string outcome_online =
      R"({"ok":true,"value":{"online":true,"sent":"<any>","synced":"<any>","conflicts":0,"grant_renewed":"<any>","signed_out":false,"update_required":false,"error":null}})";

  run({
      Step{"sign_in_before_pairing", "device_sign_in", R"({"email":"kassir@demo.uz","password":"maxfiy-parol"})",
           kNotPairedDevice},
      Step{"api_fetch_before_pairing", "api_fetch", R"({"method":"GET","path":"/api/v1/me","body":null,"headers":[]})",
           kNotPairedDevice},
      Step{"sync_now_unpaired_still_answers", "sync_now", "{}",
           R"({"ok":true,"value":{"online":false,"sent":0,"synced":0,"conflicts":0,"grant_renewed":false,"signed_out":false,"update_required":false,"error":"<any>"}})",
           0, {"desktop://sync"}},
      Step{"wrong_pairing_code", "device_pair", R"({"base_url":")" + base + R"(","code":"NOPE","name":"Kassa 1"})",
           R"({"ok":false,"error":{"code":"invalid_pairing_code","message":"Ulash kodi noto'g'ri yoki eskirgan"}})"},
      Step{"pair", "device_pair", R"({"base_url":")" + base + R"(/","code":"PAIR-2024","name":"Kassa 1"})",
           R"({"ok":true,"value":)" + device + "}", 0, {},
           nullptr, [&] { EXPECT_FALSE(h.state().grant_key.copy().has_value()); }},
      Step{"pair_again_asks_nothing", "device_pair", R"({"base_url":")" + base + R"(","code":"PAIR-2024","name":"Kassa 1"})",
           R"({"ok":false,"error":{"code":"already_paired","message":"Bu kompyuter allaqachon kassaga ulangan"}})", 0, {},
           [&] { shop.clear_log(); }, [&] { EXPECT_EQ(shop.count("/api/v1/device/pair"), 0u); }},
      Step{"sale_before_the_first_grant", "journal_record_sale", sale, kNoGrantKey},
      Step{"wrong_password", "device_sign_in", R"({"email":"kassir@demo.uz","password":"xato"})",
           R"({"ok":false,"error":{"code":"invalid_credentials","message":"Email yoki parol noto'g'ri"}})"},
      Step{"sign_in", "device_sign_in", R"({"email":"kassir@demo.uz","password":"maxfiy-parol"})", me, 1, {},
           nullptr, [&] { EXPECT_TRUE(h.secrets().get("session_token")->has_value()); }},
      Step{"sync_now_renews_the_grant", "sync_now", "{}", outcome_online, 0, {"desktop://sync", "desktop://update"},
           nullptr, [&] { EXPECT_TRUE(h.state().grant_key.copy().has_value()); }},
      Step{"record_sale", "journal_record_sale", sale,
           R"({"ok":true,"value":{"client_sale_id":")" + sale_id(1) + R"(","device_seq":1,"status":"pending","total_amount":500000,"sold_at_ms":"<any>","replayed":false,"lines":"<any>","payments":"<any>"}})",
           1},
      Step{"unpair_with_a_sale_waiting", "device_unpair", "{}",
           R"({"ok":false,"error":{"code":"pending_sales","message":"1 ta savdo hali serverga yuborilmagan. Avval internetga ulanib yuboring"}})",
           0, {}, nullptr, [&] { EXPECT_TRUE(h.state().grant_key.copy().has_value()); }},
      Step{"sync_now_uploads_the_sale", "sync_now", "{}",
           R"({"ok":true,"value":{"online":true,"sent":1,"synced":1,"conflicts":0,"grant_renewed":true,"signed_out":false,"update_required":false,"error":null}})",
           0, {"desktop://sync", "desktop://update"}, nullptr, [&] { EXPECT_EQ(shop.sale_receipts().at(sale_id(1)), 1); }},
      Step{"api_fetch_answers_any_status", "api_fetch",
           R"({"method":"GET","path":"/api/v1/products?q=non","body":null,"headers":[["Accept","application/json"],["X-Other","1"]]})",
           R"({"ok":true,"value":{"status":200,"content_type":"application/json","body":"{\"method\":\"GET\",\"target\":\"/api/v1/products?q=non\"}","total_count":null}})",
           0, {}, nullptr, [&] {
             const auto sent = shop.requests_to("/api/v1/products").back();
             // The page passed no token among its headers: the command must add the stored one
             // itself.
             EXPECT_EQ(sent.header("authorization"), "Bearer " + *h.secrets().get("session_token").value());
             // X-Other was among the headers the page passed. It has to be left out of the
             // request, although the call as a whole succeeds.
             EXPECT_FALSE(sent.header("x-other").has_value());
           }},
      // Every text of the server reaches the page as UTF-8, a header's too: a
      // Content-Type with a bad byte, with the body after the envelope or,
      // holding a NUL, escaped inside it.
      Step{"api_fetch_content_type_not_utf8", "api_fetch", R"({"method":"GET","path":"/api/v1/export","body":null,"headers":[]})",
           R"({"ok":true,"value":{"status":200,"content_type":"application/json\ufffd","body":"{\"a\":1}","total_count":null}})",
           0, {}, [&] { shop.script("/api/v1/export", bad_content_type("{\"a\":1}")); }},
      Step{"api_fetch_content_type_not_utf8_and_a_nul", "api_fetch",
           R"({"method":"GET","path":"/api/v1/export","body":null,"headers":[]})",
           R"({"ok":true,"value":{"status":200,"content_type":"application/json\ufffd","body":"{\"a\":1}\u0000","total_count":null}})",
           0, {}, [&] { shop.script("/api/v1/export", bad_content_type(std::string("{\"a\":1}\0", 8))); }},
      Step{"api_fetch_502_is_a_network_error", "api_fetch", R"({"method":"GET","path":"/api/v1/orders","body":null,"headers":[]})",
           R"({"ok":false,"error":{"code":"network_error","message":"<any>"}})", 0, {},
           [&] { shop.script("/api/v1/orders", ScriptedReply::envelope(502, "bad_gateway", "Bad gateway"), 2); }},
      // With no sale to send and the grant fresh, a pass asks the server only
      // while the last request failed on the network, as the one just made did.
      Step{"sync_now_after_a_lost_request_asks_the_server", "sync_now", "{}",
           R"({"ok":true,"value":{"online":true,"sent":0,"synced":0,"conflicts":0,"grant_renewed":false,"signed_out":false,"update_required":false,"error":null}})",
           0, {"desktop://sync"}, [&] { shop.clear_log(); },
           [&] {
             const auto asked = shop.requests();
             // The shop's log was cleared just before the call, so this counts the requests of one
             // pass. On a mismatch ASSERT_EQ leaves the lambda, which keeps asked[0] in range, and
             // run goes on with the next step.
             ASSERT_EQ(asked.size(), 1u);
             EXPECT_EQ(asked[0].method + " " + asked[0].target, "GET /api/v1/me");
             // The online of desktop_status outlasts a pass, while the one in a sync answer speaks
             // of that pass alone: the next step asks the server nothing and answers online false
             // with no error. This extra call logs an answer of its own, so the log is emptied
             // afterwards; otherwise the next step would find two.
             EXPECT_EQ(h.call("desktop_status", json::object())["value"]["online"], true);
             (void)h.take_log();
           }},
      Step{"sync_now_once_answered_asks_nothing", "sync_now", "{}",
           R"({"ok":true,"value":{"online":false,"sent":0,"synced":0,"conflicts":0,"grant_renewed":false,"signed_out":false,"update_required":false,"error":null}})",
           0, {"desktop://sync"}, [&] { shop.clear_log(); }, [&] { EXPECT_TRUE(shop.requests().empty()); }},
      Step{"api_fetch_outside_the_api", "api_fetch", R"({"method":"GET","path":"/api/v1/../admin","body":null,"headers":[]})",
           R"({"ok":false,"error":{"code":"invalid_path","message":"<any>"}})"},
      Step{"fiscal_register_switched_off", "fiscal_register", fiscal_input("o-0"),
           R"({"ok":false,"error":{"code":"fiscal_disabled","message":"Fiskal chek bu kassada yoqilmagan"}})"},
      Step{"fiscal_settings_on", "fiscal_settings_save",
           R"({"settings":{"enabled":true,"base_url":")" + module.base_url() + R"(","factory_id":")" +
               std::string(kFakeFactoryId) + R"(","terminal_id":null}})",
           R"({"ok":true,"value":{"enabled":true,"base_url":")" + module.base_url() + R"(","factory_id":")" +
               std::string(kFakeFactoryId) + R"(","terminal_id":null}})"},
      Step{"fiscal_register", "fiscal_register", fiscal_input("o-1"),
           R"({"ok":true,"value":{"doc_key":"sale:o-1","operation":"sale","order_id":"o-1","client_sale_id":null,"return_id":null,"total_amount":15000,"status":"registered","error":null,"attempts":1,"terminal_id":")" +
               std::string(kFakeTerminalId) + R"(","receipt_seq":"<any>","fiscal_time":"<any>","fiscal_sign":"<any>","qr_url":"<any>","server_synced":false,"server_error":null,"created_at_ms":"<any>"}})",
           1},
      Step{"fiscal_register_module_down", "fiscal_register", fiscal_input("o-2"),
           R"x({"ok":false,"error":{"code":"fiscal_unavailable","message":"FiscalDriveService ishlamayapti. Fiskal modul servisini ishga tushiring (127.0.0.1:3449)"}})x",
           0, {}, [&] { module.script(kEpGetTxid, FakeReply{503, "", "text/plain", {}, {}, FakeReply::Cut::BeforeHeaders, 0}); }},
      Step{"fiscal_retry_after_the_module_is_back", "fiscal_retry", R"({"doc_key":"sale:o-2"})",
           R"({"ok":true,"value":{"doc_key":"sale:o-2","operation":"sale","order_id":"o-2","client_sale_id":null,"return_id":null,"total_amount":15000,"status":"registered","error":null,"attempts":2,"terminal_id":"<any>","receipt_seq":"<any>","fiscal_time":"<any>","fiscal_sign":"<any>","qr_url":"<any>","server_synced":false,"server_error":null,"created_at_ms":"<any>"}})",
           1, {}, [&] { module.clear_scripts(); }},
      Step{"fiscal_retry_of_a_registered_receipt", "fiscal_retry", R"({"doc_key":"sale:o-1"})",
           R"({"ok":true,"value":{"doc_key":"sale:o-1","operation":"sale","order_id":"o-1","client_sale_id":null,"return_id":null,"total_amount":15000,"status":"registered","error":null,"attempts":1,"terminal_id":"<any>","receipt_seq":"<any>","fiscal_time":"<any>","fiscal_sign":"<any>","qr_url":"<any>","server_synced":"<any>","server_error":null,"created_at_ms":"<any>"}})",
           1},
      Step{"fiscal_retry_unknown", "fiscal_retry", R"({"doc_key":"sale:none"})",
           R"({"ok":false,"error":{"code":"not_found","message":"Fiskal chek topilmadi"}})"},
      Step{"fiscal_receipt_listed", "fiscal_list", R"({"status":"registered","limit":1})",
           R"({"ok":true,"value":[{"doc_key":"<any>","operation":"sale","order_id":"<any>","client_sale_id":null,"return_id":null,"total_amount":15000,"status":"registered","error":null,"attempts":"<any>","terminal_id":"<any>","receipt_seq":"<any>","fiscal_time":"<any>","fiscal_sign":"<any>","qr_url":"<any>","server_synced":"<any>","server_error":null,"created_at_ms":"<any>"}]})"},
      Step{"fiscal_z_open", "fiscal_z", R"({"open":true})", R"({"ok":true,"value":null})"},
      Step{"fiscal_status", "fiscal_status", R"({"now_local":"2026-01-02 14:35:00"})",
           R"({"ok":true,"value":{"settings":"<any>","service_online":true,"drives":"<any>","info":"<any>","memory":"<any>","ofd_level":"<any>","failed":0,"pending_server":"<any>","error":null}})"},
      Step{"printers_list_without_printers", "printers_list", "{}",
           R"({"ok":true,"value":{"printers":[],"settings":{"printer":null,"width_mm":80,"cut":true,"open_drawer":false,"auto_print":true}}})"},
      Step{"print_test_without_a_printer", "print_test", "{}",
           R"({"ok":false,"error":{"code":"no_printer","message":"Chek printeri tanlanmagan. Printer sozlamalarida tanlang"}})"},
      Step{"print_document_without_a_printer", "print_document", R"({"doc":{"lines":[]},"cash_sale":true})",
           R"({"ok":false,"error":{"code":"no_printer","message":"Chek printeri tanlanmagan. Printer sozlamalarida tanlang"}})"},
      Step{"update_check_without_a_key", "update_check", "{}",
           R"({"ok":true,"value":{"enabled":false,"current_version":"0.2.2","available":null,"required_by_server":false,"checked_at_ms":null,"phase":"idle","downloaded":0,"total":null,"error":null}})"},
      Step{"update_install_without_a_check", "update_install", "{}",
           R"({"ok":false,"error":{"code":"no_update","message":"Yangilanish topilmadi. Avval tekshiring"}})"},
      Step{"browser_login_denied", "device_browser_login", R"({"base_url":null})",
           R"({"ok":false,"error":{"code":"login_denied","message":"<any>"}})", 0, {},
           [&] { h.services().browser_login.opener = browser_answering("&error=access_denied"); },
           [&] { EXPECT_EQ(raised, 0); }},
      Step{"browser_login", "device_browser_login", R"({"base_url":null})", me, 1, {},
           [&] {
             // Scripted here and not in SetUp, because the reply is built from a pairing that
             // exists only since the pair step.
             answer_connect_for_paired_device();
             // Replaces the opener left by the step before, which would have this login denied as
             // well.
             h.services().browser_login.opener = browser_answering("&code=c0de");
           },
           [&] {
             // The password sign-in had already stored a token, so its mere presence would prove
             // nothing; the exact text shows that the browser login replaced it.
             EXPECT_EQ(*h.secrets().get("session_token").value(), "tok-from-browser");
             // One in total: the step before still found 0, so neither the password sign-in nor
             // the denied login raised the window.
             EXPECT_EQ(raised, 1);
           }},
      // The page is told that the session ended, before the answer: its copy of the session's page state goes.
      Step{"sign_out", "device_sign_out", "{}", R"({"ok":true,"value":null})", 0, {"desktop://session-ended"}, nullptr,
           [&] { EXPECT_FALSE(h.secrets().get("session_token")->has_value()); }},
      Step{"unpair", "device_unpair", "{}", R"({"ok":true,"value":null})", 0, {"desktop://session-ended"}, nullptr,
           [&] { EXPECT_FALSE(h.state().grant_key.copy().has_value()); }},
      Step{"sale_after_unpairing", "journal_record_sale", sale, kNoGrantKey},
      Step{"unpair_when_not_paired", "device_unpair", "{}", R"({"ok":true,"value":null})", 0,
           {"desktop://session-ended"}},
  });
}

// An argument that cannot be read stops an asynchronous call before its
// body: nothing is asked of the peers and nothing wakes the sync thread.
TEST_F(TillDay, BadArgumentsReachNoPeer) {
  // No step pairs the computer here, so device_sign_in with readable arguments would answer
  // not_paired; getting the argument error instead shows that reading comes first. These errors
  // are plain strings, not objects with a code and a message, and they name both the argument and
  // the command. A missing key is worded differently from a value of the wrong type.
  run({
      Step{"register_with_a_wrong_operation", "fiscal_register",
           R"({"input":{"operation":"Sale","time":"x","lines":[],"cash_amount":0,"card_amount":0}})",
           R"({"ok":false,"error":"invalid args `input` for command `fiscal_register`: unknown variant `Sale`, expected `sale` or `refund`"})"},
      Step{"register_with_a_numeric_operation", "fiscal_register",
           R"({"input":{"operation":1,"time":"x","lines":[],"cash_amount":0,"card_amount":0}})",
           R"({"ok":false,"error":"invalid args `input` for command `fiscal_register`: invalid type: integer `1`, expected string or map"})"},
      Step{"sign_in_without_password", "device_sign_in", R"({"email":"kassir@demo.uz"})",
           R"({"ok":false,"error":"invalid args `password` for command `device_sign_in`: command device_sign_in missing required key password"})"},
      Step{"retry_with_a_numeric_key", "fiscal_retry", R"({"doc_key":7})",
           R"({"ok":false,"error":"invalid args `doc_key` for command `fiscal_retry`: invalid type: integer `7`, expected a string"})"},
      Step{"status_without_local_time", "fiscal_status", "{}",
           R"({"ok":false,"error":"invalid args `now_local` for command `fiscal_status`: command fiscal_status missing required key now_local"})"},
      Step{"pair_with_a_numeric_code", "device_pair", R"({"base_url":"http://127.0.0.1:1","code":5,"name":"K"})",
           R"({"ok":false,"error":"invalid args `code` for command `device_pair`: invalid type: integer `5`, expected a string"})"},
      Step{"browser_login_with_a_numeric_address", "device_browser_login", R"({"base_url":1})",
           R"({"ok":false,"error":"invalid args `base_url` for command `device_browser_login`: invalid type: integer `1`, expected a string"})"},
      Step{"fetch_with_a_header_of_one", "api_fetch", R"({"method":"GET","path":"/api/v1/me","headers":[["accept"]]})",
           R"({"ok":false,"error":"invalid args `headers` for command `api_fetch`: invalid length 1, expected a tuple of size 2"})"},
  });
  // Checked once after the last row. Nothing in this test clears the logs of the peers, so a
  // request made by any of the rows would still show.
  EXPECT_TRUE(shop.requests().empty());
  EXPECT_TRUE(module.requests().empty());
}

}  // namespace
}  // namespace pelvarok::testing
