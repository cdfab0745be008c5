// The browser login end to end: a test "browser" (the opener) reads the
// connect URL and calls the loopback listener; the shop's server is the fake
// on 127.0.0.1; the store is a real file and the secrets an in-memory store.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "remote/browser_login.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "fakes/fake_shop_server.hpp"
#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/login_values.hpp"
#include "remote/pairing.hpp"
#include "state/wake.hpp"
#include "support/loopback.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::FakeShopServer;
using testing::loopback_accepts;
using testing::ScriptedReply;
using testing::TempDir;

constexpr const char* kTokenPath = "/api/v1/device/connect/token";
constexpr const char* kMe = R"({"id":"user-1","name":"Kassir Aziza"})";

struct Visit {
  int status = 0;
  std::string body;
};

// What the test's browser does once the connect URL is opened.
struct FakeBrowser {
  // The opener from visiting() fills url, port, state and challenge before it starts the thread,
  // since the thread needs the port and the state. A port of 0 means that this opener has not run
  // yet.
  std::string url;
  std::uint16_t port = 0;
  std::string state;
  std::string challenge;
  // Written by the browser's thread, one entry for each target in the order given. Join the thread
  // before reading it; the login can return before the last answer has been recorded.
  std::vector<Visit> visits;
  std::thread thread;
};

ScriptedReply json_reply(std::string body) {
  ScriptedReply r;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

// Builds the exchange reply. Without with_secret the device_secret key is left out altogether, not
// sent as null. dump() escapes control characters, so a token with a line break or a NUL travels
// as valid JSON and has its raw bytes again once the reply is parsed.
std::string connect_result(const std::string& device_id, bool with_secret = true,
                           const std::string& token = "tok-secret-1") {
  nlohmann::json device = {{"device_id", device_id},   {"tenant_id", "tenant-1"}, {"tenant_slug", "demo"},
                           {"tenant_name", "Demo do'kon"}, {"branch_id", "branch-1"}, {"register_id", "reg-1"},
                           {"register_name", "Kassa 1"}};
  nlohmann::json reply = {{"token", token}, {"me", nlohmann::json::parse(kMe)}, {"device", device}};
  if (with_secret) reply["device_secret"] = "dev-secret-9";
  return reply.dump();
}

class BrowserLogin : public ::testing::Test {
 protected:
  // Gives each test a new store file without a pairing, an empty secret store and a shop that
  // accepts the exchange as device dev-1. Tests that need another start change this state before
  // they log in.
  void SetUp() override {
    auto conn = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(conn.ok()) << conn.error().diagnostic();
    auto secrets = std::make_unique<MemorySecretStore>();
    // Taken before the move below, because AppState owns the secret store from then on; the tests
    // keep this borrowed pointer to seed and inspect it.
    secrets_ = secrets.get();
    state_ = std::make_unique<AppState>(std::move(secrets), nullptr, std::move(*conn), std::nullopt,
                                         initial_update_status(""));
    auto [sender, receiver] = make_wake_channel();
    state_->sync_wake = std::move(sender);
    wake_ = std::make_unique<WakeReceiver>(std::move(receiver));
    answer_exchange_with(connect_result("dev-1"));
  }
  void answer_exchange_with(std::string body) {
    shop_.clear_scripts();
    shop_.script_always(kTokenPath, json_reply(std::move(body)));
  }
  // Runs also when an ASSERT has left the test early; a std::thread destroyed while joinable would
  // end the whole program. joinable() is false where the test has joined already or no browser
  // thread was started.
  void TearDown() override {
    if (browser_.thread.joinable()) browser_.thread.join();
  }

  // An opener that records the URL and then visits the given targets, in
  // order, on the listener; "{state}" in a target stands for the login's state.
  BrowserOpener visiting(std::vector<std::string> targets) {
    // Returns at once and leaves the calls to a thread of their own, so the login can go on to its
    // wait while they come in. The targets are captured by copy because the thread outlives this
    // call.
    return [this, targets](const std::string& url) -> Result<void> {
      browser_.url = url;
      const auto pairs = parse_query_pairs(url.substr(url.find('?') + 1));
      browser_.port = static_cast<std::uint16_t>(std::stoi(pairs.at("port")));
      browser_.state = pairs.at("state");
      browser_.challenge = pairs.at("challenge");
      browser_.thread = std::thread([this, targets] {
        httplib::Client client("127.0.0.1", browser_.port);
        client.set_read_timeout(5, 0);
        for (auto target : targets) {
          // Searches again after each replacement, because a target may name the state twice. 7 is
          // the length of "{state}"; the loop ends because a base64url state holds no brace.
          for (auto at = target.find("{state}"); at != std::string::npos; at = target.find("{state}")) {
            target.replace(at, 7, browser_.state);
          }
          auto res = client.Get(target.c_str());
          // No HTTP answer at all is recorded as status -1, so it cannot pass for the listener's
          // 404.
          browser_.visits.push_back(res ? Visit{res->status, res->body} : Visit{-1, ""});
        }
      });
      return {};
    };
  }

  BrowserLoginDeps deps(BrowserOpener opener, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    BrowserLoginDeps d;
    d.opener = std::move(opener);
    d.limit = limit;
    d.now_ms = [] { return std::int64_t{1'700'000'123'000}; };
    return d;
  }

  // Writes a pairing straight into the store, without asking the shop. Its secret is dev-secret-1
  // while the exchange reply carries dev-secret-9, so a test can tell which of the two was sent or
  // kept.
  void pair_computer(bool with_secret = true) {
    DeviceContext device{shop_.base_url(), "dev-1", "tenant-1", "demo", "Demo", "branch-1", "reg-1", "Kassa 1", 5};
    auto guard = lock_store(state_->store);
    ASSERT_TRUE(insert_device_context(guard.conn(), device).ok());
    if (with_secret) {
      ASSERT_TRUE(secrets_->set(device_secret_account("dev-1"), "dev-secret-1").ok());
    }
  }

  // Gives nullopt for a missing key and for a failed read alike. It takes the store's lock, so
  // callers let go of their own guard first.
  std::optional<std::string> cache(const char* key) {
    auto guard = lock_store(state_->store);
    auto v = read_cache_value(guard.conn(), key);
    return v.ok() ? *v : std::nullopt;
  }

  std::string exchange_body() {
    auto log = shop_.requests_to(kTokenPath);
    return log.empty() ? std::string() : log.back().body;
  }

  // Declared first, so destroyed last: members go in reverse order, and state_ with its open store
  // is gone before the directory object is.
  TempDir dir_;
  FakeShopServer shop_;
  std::unique_ptr<AppState> state_;
  MemorySecretStore* secrets_ = nullptr;
  std::unique_ptr<WakeReceiver> wake_;
  FakeBrowser browser_;
};

TEST_F(BrowserLogin, FirstConnectionPairsSignsInAndWakesTheSync) {
  ::setenv("COMPUTERNAME", " Kassa \xC3\xB6 ", 1);
  // The first four calls must leave the login waiting: a wrong state, a path with a slash too
  // many, no parameters, another path. Each gets an empty 404. The fifth, with the right path and
  // state, ends the wait.
  auto me = run_browser_login(*state_, "  " + shop_.base_url() + "/ ",
                              deps(visiting({"/callback?state=WRONG&code=abc", "/callback/?state={state}&code=abc",
                                             "/callback", "/favicon.ico", "/callback?state={state}&code=abc"})));
  ::unsetenv("COMPUTERNAME");
  browser_.thread.join();
  ASSERT_TRUE(me.ok()) << me.error().diagnostic();
  EXPECT_EQ(*me, nlohmann::json::parse(kMe));

  // The URL is rebuilt from the parts the browser read, which fixes the order of its parameters.
  // The computer name arrives trimmed, with its inner blank as %20 and its last letter as two
  // escaped UTF-8 bytes.
  EXPECT_EQ(browser_.url, shop_.base_url() + "/desktop/connect?port=" + std::to_string(browser_.port) +
                              "&state=" + browser_.state + "&challenge=" + browser_.challenge +
                              "&name=Kassa%20%C3%B6");
  EXPECT_EQ(browser_.state.size(), 22u);
  ASSERT_EQ(browser_.visits.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(browser_.visits[i].status, 404) << i;
    EXPECT_EQ(browser_.visits[i].body, "") << i;
  }
  EXPECT_EQ(browser_.visits[4].status, 200);
  EXPECT_NE(browser_.visits[4].body.find("<h1 style=\"font-size:1.4rem\">Kirish tasdiqlandi</h1>"), std::string::npos);

  // The verifier is random, so it is read from the request and put back into the expected text.
  // Comparing text instead of parsed JSON fixes the key order and shows that a first connection
  // sends no device fields.
  const auto body = exchange_body();
  const auto sent = nlohmann::json::parse(body);
  const std::string verifier = sent.at("code_verifier");
  EXPECT_EQ(body, R"({"code":"abc","code_verifier":")" + verifier + "\"}");
  EXPECT_EQ(verifier.size(), 43u);
  // Ties the two halves of the login together: the challenge shown to the browser must come from
  // the verifier that the exchange reveals later, or the shop could not match them.
  EXPECT_EQ(pkce_challenge(verifier), browser_.challenge);
  EXPECT_FALSE(shop_.requests_to(kTokenPath).back().header("authorization").has_value());

  EXPECT_EQ(secrets_->items(), (std::map<std::string, std::string>{{"device_secret:dev-1", "dev-secret-9"},
                                                                     {"session_token", "tok-secret-1"}}));
  {
    auto guard = lock_store(state_->store);
    auto device = load_device_context(guard.conn());
    ASSERT_TRUE(device.ok() && device->has_value());
    EXPECT_EQ(**device, (DeviceContext{shop_.base_url(), "dev-1", "tenant-1", "demo", "Demo do'kon", "branch-1",
                                       "reg-1", "Kassa 1", 1'700'000'123'000}));
  }
  // value_or("null") turns a missing entry into JSON null, so the comparison fails and parse does
  // not throw.
  EXPECT_EQ(nlohmann::json::parse(cache("me").value_or("null")), nlohmann::json::parse(kMe));
  EXPECT_EQ(cache("last_base_url"), shop_.base_url());
  EXPECT_EQ(wake_->drain(), 1u);
  EXPECT_FALSE(loopback_accepts(browser_.port)) << "the listener is closed when the login ends";
}

// A lost store knows nothing of what an earlier pairing left in the keyring:
// the new pairing keeps only its own secrets, and the earlier cashier's token
// never rides on the new shop's requests.
TEST_F(BrowserLogin, FirstConnectionLeavesNoSecretOfAnEarlierPairingOrSession) {
  ASSERT_TRUE(secrets_->set(device_secret_account("dev-old"), "dev-secret-old").ok());
  ASSERT_TRUE(secrets_->set(kSessionTokenAccount, "tok-of-the-last-cashier").ok());
  auto me = run_browser_login(*state_, shop_.base_url(), deps(visiting({"/callback?state={state}&code=abc"})));
  browser_.thread.join();
  ASSERT_TRUE(me.ok()) << me.error().diagnostic();
  EXPECT_EQ(secrets_->items(), (std::map<std::string, std::string>{{"device_secret:dev-1", "dev-secret-9"},
                                                                     {"session_token", "tok-secret-1"}}));
}

TEST_F(BrowserLogin, PairedComputerUsesItsPairingAndProvesItselfWithTheDeviceSecret) {
  pair_computer();
  // This address differs from the pairing's. The browser and the exchange must still go to the
  // paired shop, or the device secret would be sent to whatever address was typed.
  auto me = run_browser_login(*state_, std::string("https://boshqa.pelvarok.uz"),
                              deps(visiting({"/callback?code=c0de&state={state}"})));
  ASSERT_TRUE(me.ok()) << me.error().diagnostic();
  EXPECT_EQ(browser_.url.rfind(shop_.base_url() + "/desktop/connect?port=", 0), 0u) << browser_.url;
  // The last 16 characters are exactly "&device_id=dev-1": a paired computer names itself by its
  // id where a first connection sends its name.
  EXPECT_EQ(browser_.url.substr(browser_.url.size() - 16), "&device_id=dev-1");
  const auto verifier = nlohmann::json::parse(exchange_body()).at("code_verifier").get<std::string>();
  EXPECT_EQ(exchange_body(), R"({"code":"c0de","code_verifier":")" + verifier +
                                 R"(","device_id":"dev-1","device_secret":"dev-secret-1"})");
  EXPECT_EQ(secrets_->items().at("session_token"), "tok-secret-1");
  EXPECT_EQ(secrets_->items().at("device_secret:dev-1"), "dev-secret-1") << "the reply's secret is not used";
  EXPECT_EQ(cache("last_base_url"), "https://boshqa.pelvarok.uz") << "stored, though the pairing's address is used";
}

struct CodeCase {
  const char* name;
  std::string query;  // after "/callback?state={state}"
  bool accepted;
};

class BrowserLoginCode : public BrowserLogin, public ::testing::WithParamInterface<CodeCase> {};

// The state is right in every case, so the code alone decides. A missing or unusable code ends the
// login with login_denied; it is not passed over like a call with a wrong state. Both outcomes
// answer the browser with status 200 and differ in the page's text.
TEST_P(BrowserLoginCode, AcceptsOneTo128BytesAndRefusesTheRestWithThePage) {
  const auto& c = GetParam();
  auto me = connect_via_browser(state_->store, *secrets_, shop_.base_url(), "Kassa",
                                state_->login_cancel,
                                deps(visiting({"/callback?state={state}" + c.query}), std::chrono::seconds(5)));
  browser_.thread.join();
  ASSERT_EQ(browser_.visits.size(), 1u);
  EXPECT_EQ(browser_.visits[0].status, 200);
  if (c.accepted) {
    ASSERT_TRUE(me.ok()) << me.error().diagnostic();
    EXPECT_NE(browser_.visits[0].body.find("Kirish tasdiqlandi"), std::string::npos);
  } else {
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.error(), make_error("login_denied", "Brauzerda kirish bekor qilindi"));
    EXPECT_NE(browser_.visits[0].body.find("<title>Kirish bekor qilindi</title>"), std::string::npos);
    EXPECT_NE(browser_.visits[0].body.find("Zaviv ilovasiga qaytib, qaytadan urinib ko'ring."), std::string::npos);
    EXPECT_EQ(shop_.count(kTokenPath), 0u);
    EXPECT_TRUE(secrets_->items().empty());
  }
}

// The limit counts decoded bytes: 126 letters plus "%41%42" are 132 characters in the URL but 128
// bytes after decoding, so that code passes, while 129 plain letters do not. An empty code is
// refused like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserLoginCode,
    ::testing::Values(CodeCase{"code_of_128", "&code=" + std::string(128, 'c'), true},
                      CodeCase{"code_of_129", "&code=" + std::string(129, 'c'), false},
                      CodeCase{"escaped_code_counts_decoded_bytes", "&code=" + std::string(126, 'c') + "%41%42", true},
                      CodeCase{"error_without_code", "&error=access_denied", false},
                      CodeCase{"empty_code", "&code=", false},
                      CodeCase{"repeated_state_last_wins", "&state=other&state={state}&code=abc", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BrowserLogin, DecodedStateIsCompared) {
  // "+" is a blank and %41 is "A" before the comparison; a state never holds
  // either, so an encoded copy of the real state must still match.
  auto me = connect_via_browser(
      state_->store, *secrets_, shop_.base_url(), "Kassa", state_->login_cancel,
      deps([this](const std::string& url) -> Result<void> {
        const auto pairs = parse_query_pairs(url.substr(url.find('?') + 1));
        std::string encoded;
        // Writes each character as % and two hex digits, high half first: 'A' is 0x41, so it
        // becomes "%41".
        for (char ch : pairs.at("state")) encoded += "%" + std::string(1, "0123456789ABCDEF"[ch >> 4]) +
                                                     std::string(1, "0123456789ABCDEF"[ch & 15]);
        const auto port = std::stoi(pairs.at("port"));
        browser_.thread = std::thread([port, encoded, this] {
          httplib::Client client("127.0.0.1", port);
          auto res = client.Get(("/callback?state=" + encoded + "&code=abc").c_str());
          browser_.visits.push_back({res ? res->status : -1, ""});
        });
        return {};
      }));
  // Success is proof enough: had the encoded state been compared raw, the call would not have
  // matched and the login could not have ended well.
  ASSERT_TRUE(me.ok()) << me.error().diagnostic();
}

TEST_F(BrowserLogin, CancelEndsTheWaitWithinAQuarterSecond) {
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cancelled_at = std::chrono::steady_clock::now();
    state_->login_cancel.store(true);
  });
  auto me = run_browser_login(*state_, shop_.base_url(), deps(visiting({})));
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("login_cancelled", "Kirish bekor qilindi"));
  // Measured from just before the flag was set. 400 ms leaves 150 ms over the quarter second of
  // the test's name for a busy machine.
  EXPECT_LT(ended - cancelled_at, std::chrono::milliseconds(400));
  EXPECT_FALSE(loopback_accepts(browser_.port));
  EXPECT_EQ(wake_->drain(), 0u) << "a failed login wakes nothing";
  EXPECT_EQ(cache("last_base_url"), shop_.base_url()) << "kept although the login failed";
}

TEST_F(BrowserLogin, NoCallbackWithinTheLimitTimesOut) {
  // The one call has a wrong state. It must get its 404 without ending the wait, which then runs
  // out after the five seconds given here. The message still speaks of five minutes, as its text
  // does not follow the limit.
  auto me = connect_via_browser(state_->store, *secrets_, shop_.base_url(), "Kassa", state_->login_cancel,
                                deps(visiting({"/callback?state=nope&code=abc"}), std::chrono::seconds(5)));
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("login_timeout", "Brauzerda kirish 5 daqiqada tugatilmadi. Qaytadan urinib ko'ring"));
  browser_.thread.join();
  ASSERT_EQ(browser_.visits.size(), 1u);
  EXPECT_EQ(browser_.visits[0].status, 404);
  EXPECT_FALSE(loopback_accepts(browser_.port));
}

TEST_F(BrowserLogin, ASecondLoginIsRefusedWhileTheFirstWaits) {
  std::optional<Result<nlohmann::json>> first;
  std::thread waiting([&] { first.emplace(run_browser_login(*state_, shop_.base_url(), deps(visiting({})))); });
  while (browser_.port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The refusal has to come before a browser is opened, so this opener fails the test if it runs.
  auto second = run_browser_login(*state_, shop_.base_url(), deps([](const std::string&) -> Result<void> {
                                    ADD_FAILURE() << "the second login opened a browser";
                                    return {};
                                  }));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, "login_busy");
  EXPECT_EQ(second.error().message, "Brauzerda kirish allaqachon boshlangan. Uni tugating yoki bekor qiling");
  EXPECT_TRUE(loopback_accepts(browser_.port)) << "the first login still waits";
  // Frees the first login, which gets no callback; without this the join would last until the 20
  // second limit.
  state_->login_cancel.store(true);
  waiting.join();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->error().code, "login_cancelled");
}

TEST_F(BrowserLogin, APairedComputerAnsweredWithAnotherDeviceGetsNoToken) {
  pair_computer();
  // The computer is paired as dev-1 and the shop answers for dev-2. Keeping that token would put
  // another device's session on this one, so the login fails and stores neither token nor profile.
  answer_exchange_with(connect_result("dev-2"));
  auto me = connect_via_browser(state_->store, *secrets_, std::nullopt, "Kassa", state_->login_cancel,
                                deps(visiting({"/callback?state={state}&code=abc"})));
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("device_mismatch", "Server boshqa qurilma qaytardi"));
  EXPECT_FALSE(secrets_->items().count("session_token"));
  EXPECT_FALSE(cache("me").has_value());
}

TEST_F(BrowserLogin, AServerRefusalOfTheCodeIsPassedOnUnchanged) {
  shop_.clear_scripts();
  shop_.script_always(kTokenPath, ScriptedReply::envelope(400, "invalid_code", "Kod eskirgan"));
  auto me = connect_via_browser(state_->store, *secrets_, shop_.base_url(), "Kassa", state_->login_cancel,
                                deps(visiting({"/callback?state={state}&code=abc"})));
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("invalid_code", "Kod eskirgan"));
  EXPECT_EQ(shop_.count(kTokenPath), 1u) << "a code is exchanged once, never repeated";
  EXPECT_TRUE(secrets_->items().empty());
}

struct EarlyFailureCase {
  const char* name;
  bool paired;
  bool device_secret;
  std::optional<std::string> base;  // "@" stands for the fake server
  // None leaves the accepting reply from SetUp in place, for cases that fail before the exchange.
  std::optional<std::string> token_reply;
  bool opener_fails;
  OfflineError expected;
};

class BrowserLoginFailure : public BrowserLogin, public ::testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(BrowserLoginFailure, EndsWithTheErrorAndLeavesNoPairingOrToken) {
  const auto& c = GetParam();
  if (c.paired) pair_computer(c.device_secret);
  if (c.token_reply) answer_exchange_with(*c.token_reply);
  auto base = c.base == std::optional<std::string>("@") ? std::optional<std::string>(shop_.base_url()) : c.base;
  auto opener = c.opener_fails ? BrowserOpener([](const std::string&) -> Result<void> {
    return fail(err_browser_open("xdg-open exited with status 3"));
  })
                               : visiting({"/callback?state={state}&code=abc"});
  auto me = connect_via_browser(state_->store, *secrets_, base, "Kassa", state_->login_cancel, deps(opener));
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), c.expected);
  EXPECT_FALSE(secrets_->items().count("session_token"));
  // A paired case keeps its row and, where it has one, its own device secret, so these checks
  // apply to first connections.
  if (!c.paired) {
    auto guard = lock_store(state_->store);
    EXPECT_FALSE(load_device_context(guard.conn())->has_value());
    EXPECT_FALSE(secrets_->items().count("device_secret:dev-1"));
  }
}

// The first four cases end before the exchange, the last three on its reply. The NUL token is
// built with an explicit length of 5, since a plain literal would stop after "tok". Its reply has
// no device secret, which a paired login does not need, so the error is about the token.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserLoginFailure,
    ::testing::Values(
        EarlyFailureCase{"unpaired_without_address", false, false, std::nullopt, std::nullopt, false,
                         make_error("invalid_base_url", "Do'kon manzilini kiriting")},
        EarlyFailureCase{"unpaired_with_plain_http_address", false, false, std::string("http://dokon.uz"),
                         std::nullopt, false, err_invalid_base_url()},
        EarlyFailureCase{"paired_without_device_secret", true, false, std::nullopt, std::nullopt, false,
                         make_error("not_paired",
                                    "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling")},
        EarlyFailureCase{"browser_does_not_open", false, false, std::string("@"), std::nullopt, true,
                         make_error("browser_open", "Brauzer ochilmadi: xdg-open exited with status 3")},
        EarlyFailureCase{"first_connection_without_device_secret", false, false, std::string("@"),
                         connect_result("dev-1", false), false,
                         make_error("bad_response", "Server qurilma kalitini qaytarmadi")},
        // A token that would break the header lines of every later request.
        EarlyFailureCase{"first_connection_token_with_line_breaks", false, false, std::string("@"),
                         connect_result("dev-1", true, "tok\r\nX-Injected: from-token"), false,
                         make_error("bad_response", "Server javobi tushunarsiz: the token holds a control character")},
        EarlyFailureCase{"paired_token_with_nul", true, true, std::nullopt,
                         connect_result("dev-1", false, std::string("tok\0X", 5)), false,
                         make_error("bad_response", "Server javobi tushunarsiz: the token holds a control character")}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
