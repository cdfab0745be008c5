/*
 * Runs pairing, sign-in, sign-out and unpairing against a fake shop server, an SQL store and a
 * secret store that can be told to fail. The steps build on each other: a sign-in needs a pairing
 * with its device secret, and a sign-out tells the shop only if there is a pairing and a token.
 * After each call the tests look at the error, the server's request log, the tables and the
 * secrets, since a step that fails must not leave half of its work behind. Faults come from
 * scripted replies, from triggers that abort one kind of write, and from fail_with().
 */
#include "remote/device_session.hpp"

#include <gtest/gtest.h>

#include "offline/owed_removal_rows.hpp"
#include "remote/api_proxy.hpp"
#include "remote/pairing.hpp"
#include "support/seed_sales.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::FakeShopServer;
using testing::ScriptedReply;
using testing::TillFixture;

constexpr const char* kPair = "/api/v1/device/pair";
constexpr const char* kSession = "/api/v1/auth/device-session";
constexpr const char* kLogout = "/api/v1/auth/logout";
// Handed to pair_device as the current time, so the stored pairing time can be compared exactly.
constexpr std::int64_t kPairedAt = 1'700'000'000'000;

class DeviceSession : public ::testing::Test {
 protected:
  TillFixture till;
  // Refers into till, so till has to be declared, and with it constructed, first.
  FakeShopServer& server = till.server();

  // Pairs through the code under test with the address passed on as given, whereas till.pair() is
  // the short way to a paired start.
  Result<DeviceContext> pair(const std::string& base, const std::string& code = FakeShopServer::kPairingCode) {
    return pair_device(till.state().store, till.secrets(), base, code, "Kassa 2", kPairedAt);
  }
  Result<nlohmann::json> sign_in(const std::string& password = FakeShopServer::kPassword) {
    // The qualified name is needed: inside the class, plain sign_in would find this member and not
    // the free function.
    return pelvarok::sign_in(till.state().store, till.secrets(), FakeShopServer::kEmail, password);
  }
  std::int64_t pairing_rows() { return till.i64("SELECT count(*) FROM device_context"); }
};

TEST_F(DeviceSession, PairingStoresTheNormalizedAddressTheIdentityAndTheSecret) {
  // Blanks on both sides and two trailing slashes must all be gone from the address that is
  // returned and from the one in the row.
  auto d = pair("  " + server.base_url() + "//  ");
  ASSERT_TRUE(d.ok()) << d.error().display();
  EXPECT_EQ(*d, (DeviceContext{server.base_url(), "dev-1", "tenant-1", "demo", "Demo do'kon", "branch-1", "reg-1",
                               "Kassa 1", kPairedAt}));
  EXPECT_EQ(till.text("SELECT base_url FROM device_context"), server.base_url());
  EXPECT_EQ(till.i64("SELECT paired_at_ms FROM device_context"), kPairedAt);
  EXPECT_EQ(till.secrets().items(),
            (std::map<std::string, std::string>{{"device_secret:dev-1", *server.device_secret("dev-1")}}));
  auto req = server.requests_to(kPair).at(0);
  // The name sent is this computer's, "Kassa 2"; the register name kept above, "Kassa 1", is the
  // shop's answer. The two are not mixed up.
  EXPECT_EQ(req.body, R"({"code":"PAIR-2024","name":"Kassa 2"})");
  EXPECT_FALSE(req.header("authorization").has_value());
  // Pairing neither signs in nor pins a key.
  EXPECT_EQ(till.text("SELECT grant_public_key FROM device_context"), "<null>");
}

TEST_F(DeviceSession, PairingWhilePairedAsksNobody) {
  till.pair();
  // Drops what till.pair() may have logged, so that the empty log below speaks for the second
  // pairing alone.
  server.clear_log();
  auto again = pair(server.base_url());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), make_error("already_paired", "Bu kompyuter allaqachon kassaga ulangan"));
  EXPECT_TRUE(server.requests().empty());
}

struct PairFailure {
  std::string label;
  std::optional<ScriptedReply> reply;  // none: the fake's own answer to a wrong code
  std::string code;
  // A prefix, because the rest of a message can come from the JSON parser.
  std::string message_prefix;
};
class PairingRefused : public DeviceSession, public ::testing::WithParamInterface<PairFailure> {};

TEST_P(PairingRefused, StoresNothing) {
  // Without a scripted reply the fake server judges the code itself, so the wrong code goes out in
  // that case and the right one in the others.
  if (GetParam().reply) server.script(kPair, *GetParam().reply);
  auto d = pair(server.base_url(), GetParam().reply ? FakeShopServer::kPairingCode : "WRONG");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().code, GetParam().code);
  EXPECT_TRUE(d.error().message.starts_with(GetParam().message_prefix)) << d.error().message;
  EXPECT_EQ(pairing_rows(), 0);
  EXPECT_TRUE(till.secrets().items().empty());
}

ScriptedReply body_reply(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The replies fail in different ways: a 200 lacking one field is a bad_response that names the
// field; a 403 whose body is not the shop's JSON becomes a server_error with its status; a 504
// counts as the network failing, not the shop refusing.
INSTANTIATE_TEST_SUITE_P(
    Table, PairingRefused,
    ::testing::Values(
        PairFailure{"WrongCode", std::nullopt, "invalid_pairing_code", "Ulash kodi noto'g'ri yoki eskirgan"},
        PairFailure{"NoSecretInReply",
                    body_reply(200, R"({"device_id":"d","tenant_id":"t","tenant_slug":"s","tenant_name":"n",)"
                                    R"("branch_id":"b","register_id":"r","register_name":"k"})"),
                    "bad_response", "Server javobi tushunarsiz: missing field `device_secret`"},
        PairFailure{"HtmlErrorPage", body_reply(403, "<html>no</html>"), "server_error", "Server xatosi (403)"},
        PairFailure{"Gateway", body_reply(504, ""), "network_error", "Server javob bermayapti (504)"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(DeviceSession, BadAddressIsRefusedBeforeAnyRequest) {
  auto d = pair("ftp://127.0.0.1");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().code, "invalid_base_url");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DeviceSession, SecretIsRemovedWhenThePairingRowCannotBeWritten) {
  // The trigger aborts the insert of the pairing row after the shop has accepted the code. The
  // device secret must not stay behind then, as no row would name the device it belongs to. The
  // trigger's own text comes back in the error.
  till.exec("CREATE TRIGGER test_no_room BEFORE INSERT ON device_context BEGIN SELECT RAISE(ABORT, 'no room'); END;");
  auto d = pair(server.base_url());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), make_error("storage_error", "Lokal baza xatosi: no room"));
  EXPECT_TRUE(till.secrets().items().empty());
  EXPECT_EQ(pairing_rows(), 0);
}

TEST_F(DeviceSession, SecretStoreFailureLeavesNoPairingRow) {
  till.secrets().fail_with("locked");
  auto d = pair(server.base_url());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), err_keychain("locked"));
  till.secrets().fail_with(std::nullopt);
  EXPECT_EQ(pairing_rows(), 0);
  // An empty log here means the secret store was tried before the code was sent.
  EXPECT_TRUE(server.requests_to(kPair).empty()) << "the one-time code is kept for a second try";
}

TEST_F(DeviceSession, SignInStoresTheTokenCachesTheProfileAndAnswersIt) {
  till.pair();
  auto me = sign_in();
  ASSERT_TRUE(me.ok()) << me.error().display();
  EXPECT_EQ(*me, nlohmann::json::parse(FakeShopServer::kMe));
  auto token = till.secrets().items().at("session_token");
  EXPECT_TRUE(token.starts_with("tok-"));
  // The cached profile is compared parsed, so its spacing and key order are free, while the
  // request body below is compared as text.
  EXPECT_EQ(nlohmann::json::parse(till.text("SELECT value FROM app_cache WHERE key = 'me'")), *me);
  auto req = server.requests_to(kSession).at(0);
  EXPECT_EQ(req.body, R"({"device_id":"dev-1","device_secret":")" + *server.device_secret("dev-1") +
                          R"(","email":"kassir@demo.uz","password":"maxfiy-parol"})");

  // A second sign-in replaces the token.
  ASSERT_TRUE(sign_in().ok());
  EXPECT_NE(till.secrets().items().at("session_token"), token);
}

// A sign-in over A's session ends A's at the shop as a sign-out does: the
// logout carries A's token, once the new one is kept, and however the shop
// takes it the new session holds. A sign-in that fails leaves A's session
// live and tells the shop nothing.
struct SignInOverCase {
  std::string label;
  std::optional<ScriptedReply> logout;  // how the shop takes A's logout; none: as usual
  bool a_ended;                         // A's session is over at the shop
};
// GoogleTest finds this by argument-dependent lookup and prints the label; otherwise it would dump
// the bytes of the struct.
void PrintTo(const SignInOverCase& c, std::ostream* os) { *os << c.label; }
class SignInOverASession : public DeviceSession, public ::testing::WithParamInterface<SignInOverCase> {};

TEST_P(SignInOverASession, EndsTheReplacedSessionAtTheShopWithoutHoldingTheNewOne) {
  till.pair();
  ASSERT_TRUE(sign_in().ok());
  const std::string a = till.secrets().items().at("session_token");
  // The failed attempt comes first and on purpose over a live session: it must neither log A out
  // at the shop nor touch the stored token.
  ASSERT_FALSE(sign_in("wrong").ok());
  EXPECT_EQ(server.count(kLogout), 0u) << "a failed sign-in leaves A's session as it is";
  EXPECT_EQ(till.secrets().items().at("session_token"), a);

  if (GetParam().logout) server.script(kLogout, *GetParam().logout);
  // Leaves exactly the requests of the next sign-in in the log, so that their number and order can
  // be checked.
  server.clear_log();
  auto me = sign_in();
  ASSERT_TRUE(me.ok()) << me.error().display();
  const std::string b = till.secrets().items().at("session_token");
  EXPECT_NE(b, a);
  const auto sent = server.requests();
  // The order matters: the new session is asked for first and A's logout follows, so a refused
  // sign-in cannot cost the cashier the old session. The logout must carry A's token although B's
  // is already the stored one.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kSession);
  EXPECT_EQ(sent[1].path, kLogout);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer " + a);
  EXPECT_EQ(sent[1].body, "");
  // B's session is live in each case. With A's ended that makes 1; where the logout failed or was
  // dropped, A's is still there and makes 2.
  EXPECT_EQ(server.live_sessions(), GetParam().a_ended ? 1u : 2u);

  // The new session is the till's: its requests carry B's token and the shop takes them.
  server.clear_log();
  auto read = proxy_api_request(till.state().store, till.secrets(), till.state().server_reach, "GET", "/api/v1/me",
                                std::nullopt, {});
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer " + b);
}

// A 500 and a dropped connection stand for a shop that refuses the logout and one that does not
// answer. In both the sign-in still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInOverASession,
    ::testing::Values(SignInOverCase{"ShopTakesTheLogout", std::nullopt, true},
                      SignInOverCase{"ShopFailsTheLogout", ScriptedReply::envelope(500, "internal", "Server xatosi"),
                                     false},
                      SignInOverCase{"ShopDropsTheLogout", ScriptedReply{.drop = true}, false}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(DeviceSession, WrongPasswordGivesTheServersErrorAndStoresNothing) {
  till.pair();
  auto me = sign_in("wrong");
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("invalid_credentials", "Email yoki parol noto'g'ri"));
  // A refused password must leave neither a token nor a cached profile, or the till would look
  // signed in.
  EXPECT_EQ(till.secrets().items().count("session_token"), 0u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 0);
}

// The token goes out as a header line of every later request: one that would
// break that line, or hold any other control character, is refused where it
// arrives, and nothing of the sign-in is kept.
struct UnsendableToken {
  std::string label;
  std::string token;
};
class SignInWithUnsendableToken : public DeviceSession, public ::testing::WithParamInterface<UnsendableToken> {};

TEST_P(SignInWithUnsendableToken, IsRefusedAndNoLaterRequestCarriesIt) {
  till.pair();
  // dump() escapes the control characters, so the reply is valid JSON and the token has its raw
  // bytes again only after parsing. The refusal therefore concerns the token, not a broken reply.
  server.script(kSession, body_reply(200, nlohmann::json({{"token", GetParam().token},
                                                          {"me", nlohmann::json::parse(FakeShopServer::kMe)}})
                                              .dump()));
  auto me = sign_in();
  ASSERT_FALSE(me.ok());
  EXPECT_EQ(me.error(), make_error("bad_response", "Server javobi tushunarsiz: the token holds a control character"));
  EXPECT_EQ(till.secrets().items().count("session_token"), 0u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 0);

  // The page's next request goes out without a token, and with no line of the token's.
  server.clear_log();
  auto later = proxy_api_request(till.state().store, till.secrets(), till.state().server_reach, "GET", "/api/v1/me",
                                 std::nullopt, {});
  ASSERT_TRUE(later.ok()) << later.error().display();
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The full list of header names is compared: an Authorization line, or a line smuggled in
  // through the token, would make it longer.
  EXPECT_EQ(sent[0].header_names(), (std::vector<std::string>{"Host", "User-Agent", "Accept",
                                                              "X-Pelvarok-Desktop-Version", "accept-encoding"}));
}

// The NUL case passes its length, 5 + 1 + 10 = 16, since a plain literal would end at the NUL. The
// last case is U+0085, a control character that takes two bytes in UTF-8, so a check for bytes
// below 0x20 alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInWithUnsendableToken,
    ::testing::Values(UnsendableToken{"LineBreaks", "tok-1\r\nX-Injected: from-token\r\nX-Second: 2"},
                      UnsendableToken{"LineFeed", "tok-1\nX-Injected: from-token"},
                      UnsendableToken{"CarriageReturn", "tok-1\rX-Injected: from-token"},
                      UnsendableToken{"Nul", std::string("tok-1\0X-Injected", 16)},
                      UnsendableToken{"Tab", "tok-1\tx"}, UnsendableToken{"Delete", "tok-1\x7f"},
                      UnsendableToken{"C1NextLine", "tok-1\xc2\x85x"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(DeviceSession, SignInWithoutPairingOrWithoutDeviceSecretAsksNobody) {
  const auto not_paired =
      make_error("not_paired", "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling");
  auto unpaired = sign_in();
  ASSERT_FALSE(unpaired.ok());
  EXPECT_EQ(unpaired.error(), not_paired);

  till.pair();
  // Takes the secret and leaves the row. A pairing that cannot prove itself is reported like no
  // pairing at all, and no request goes out.
  ASSERT_TRUE(till.secrets().remove("device_secret:dev-1").ok());
  auto lost = sign_in();
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), not_paired);
  EXPECT_EQ(server.count(kSession), 0u);
}

TEST_F(DeviceSession, SignOutTellsTheServerThenForgetsProfileAndToken) {
  till.pair_and_sign_in();
  const auto token = till.secrets().items().at("session_token");
  ASSERT_TRUE(sign_out(till.state().store, till.secrets()).ok());
  auto req = server.requests_to(kLogout).at(0);
  EXPECT_EQ(req.header("authorization"), "Bearer " + token);
  // The logout has no body and does not announce one either.
  EXPECT_EQ(req.header("content-length"), std::nullopt);
  EXPECT_EQ(till.secrets().items().count("session_token"), 0u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 0);
  EXPECT_EQ(server.live_sessions(), 0u);
}

TEST_F(DeviceSession, SignOutSucceedsWhileTheServerIsUnreachable) {
  till.pair_and_sign_in();
  ScriptedReply drop;
  drop.drop = true;
  server.script_always(kLogout, drop);
  ASSERT_TRUE(sign_out(till.state().store, till.secrets()).ok());
  // The reply is scripted for every logout, so a repeated one would be dropped as well and show up
  // in this count.
  EXPECT_EQ(server.count(kLogout), 1u);  // a POST: never repeated
  EXPECT_EQ(till.secrets().items().count("session_token"), 0u);
}

TEST_F(DeviceSession, SignOutWithoutTokenOrPairingSendsNothing) {
  till.pair();
  ASSERT_TRUE(sign_out(till.state().store, till.secrets()).ok());
  EXPECT_EQ(server.count(kLogout), 0u);

  // A token without a pairing has no shop address to be sent to, so nothing is sent, but the token
  // must still be removed.
  TillFixture unpaired;
  ASSERT_TRUE(unpaired.secrets().set("session_token", "left-over").ok());
  ASSERT_TRUE(sign_out(unpaired.state().store, unpaired.secrets()).ok());
  EXPECT_TRUE(unpaired.secrets().items().empty());
  EXPECT_TRUE(unpaired.server().requests().empty());
}

// Telling the server is a courtesy: a keyring that fails the token's read
// (restarted, gone) leaves the server untold, and the sign-out whole: the
// profile and the session's print go, the removal is written down and owed.
TEST_F(DeviceSession, SignOutWithAFailingKeyringSignsOutAndWritesDownTheRemovalItOwes) {
  till.pair_and_sign_in();
  server.clear_log();
  till.secrets().fail_with("Message recipient disconnected from message bus without replying");
  auto r = sign_out(till.state().store, till.secrets());
  // The keyring works again from here on, so the checks below read what the sign-out left and not
  // the failure itself.
  till.secrets().fail_with(std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(server.count(kLogout), 0u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key IN ('me', 'session_print')"), 0);
  // A lambda called on the spot, so the store's lock is held for this one read and released before
  // the test goes on.
  auto owed = [&] {
    auto guard = lock_store(till.state().store);
    return load_owed_removals(guard.conn());
  }();
  ASSERT_TRUE(owed.ok()) << owed.error().display();
  EXPECT_EQ(*owed, std::vector<SecretRemoval>{SecretRemoval::of("session_token")});
  auto token = till.secrets().get("session_token");
  ASSERT_TRUE(token.ok());
  EXPECT_FALSE(token->has_value()) << "the token is still read after the sign-out";
}

TEST_F(DeviceSession, FailedProfileDeleteKeepsTheCashierSignedIn) {
  till.pair_and_sign_in();
  // Blocks every delete in app_cache. The sign-out then has to fail as a whole: with the profile
  // still stored, the token must stay too, or the cashier would be half signed out.
  till.exec("CREATE TRIGGER test_keep_me BEFORE DELETE ON app_cache BEGIN SELECT RAISE(ABORT, 'busy disk'); END;");
  auto r = sign_out(till.state().store, till.secrets());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("storage_error", "Lokal baza xatosi: busy disk"));
  EXPECT_EQ(till.secrets().items().count("session_token"), 1u);
}

struct UnpairBlock {
  std::string status;
  bool refused;
};
class UnpairWithSales : public DeviceSession, public ::testing::WithParamInterface<UnpairBlock> {};

TEST_P(UnpairWithSales, IsRefusedWhileAnySaleIsUnsynced) {
  till.pair_and_sign_in();
  {
    // The guard ends with this block, before the unpairing needs the store itself.
    auto guard = lock_store(till.state().store);
    testing::seed_sale(guard.conn(), "s-1", 1);
    testing::move_sale_to(guard.conn(), "s-1", GetParam().status);
  }
  auto r = handle_device_unpair(till.state());
  if (GetParam().refused) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), make_error("pending_sales",
                                    "1 ta savdo hali serverga yuborilmagan. Avval internetga ulanib yuboring"));
    EXPECT_EQ(pairing_rows(), 1);
    // The two secrets are the device secret and the session token; a refused unpairing touches
    // neither.
    EXPECT_EQ(till.secrets().items().size(), 2u);
  } else {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(pairing_rows(), 0);
  }
}
// A sale in conflict counts as unsynced like a pending or sending one, since the shop has not
// taken it; only "synced" lets the unpairing through.
INSTANTIATE_TEST_SUITE_P(Table, UnpairWithSales,
                         ::testing::Values(UnpairBlock{"pending", true}, UnpairBlock{"sending", true},
                                           UnpairBlock{"conflict", true}, UnpairBlock{"synced", false}));

TEST_F(DeviceSession, UnpairingRemovesPairingProfileSecretsCurrentGrantAndTheKeyInMemory) {
  till.pair_and_sign_in();
  till.exec("INSERT INTO offline_grants VALUES ('g', 't', 'tenant-1', 'dev-1', 'b', 'r', 'u', 's', 1, 2, 0, 0, "
            "'cv', 1, 1)");
  // Puts a key in memory, so that the empty copy() below shows it was cleared and had not been
  // missing from the start.
  till.state().grant_key.replace(GrantKey{});
  server.clear_log();
  ASSERT_TRUE(handle_device_unpair(till.state()).ok());
  EXPECT_EQ(pairing_rows(), 0);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 0);
  EXPECT_EQ(till.i64("SELECT count(*) FROM offline_grants WHERE is_current = 1"), 0);
  // The grant row itself stays; it merely stops being the current one.
  EXPECT_EQ(till.i64("SELECT count(*) FROM offline_grants"), 1);
  EXPECT_TRUE(till.secrets().items().empty());
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
  EXPECT_TRUE(server.requests().empty());  // the server is not told
}

TEST_F(DeviceSession, UnpairingAnUnpairedComputerKeepsTheProfileAndStillClearsTheKey) {
  // A profile without a pairing row. With nothing to unpair, the stored profile is left alone, but
  // the key in memory is dropped all the same.
  till.exec("INSERT INTO app_cache VALUES ('me', '{}', 1)");
  till.state().grant_key.replace(GrantKey{});
  ASSERT_TRUE(handle_device_unpair(till.state()).ok());
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 1);
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
}

// A keyring that fails does not hold the unpairing up: the secrets'
// removals are written down with the unpairing, in one transaction, and owed
// to the keyring; every start of the program owes them again until the
// keyring confirms them.
TEST_F(DeviceSession, UnpairingWithAFailingKeyringUnpairsAndWritesDownTheRemovalsItOwes) {
  till.pair_and_sign_in();
  till.state().grant_key.replace(GrantKey{});
  // The failure lasts for the whole unpairing, so the secrets cannot be removed in the usual way
  // while it runs.
  till.secrets().fail_with("dbus gone");
  auto r = handle_device_unpair(till.state());
  till.secrets().fail_with(std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
  EXPECT_EQ(pairing_rows(), 0);
  auto guard = lock_store(till.state().store);
  auto owed = load_owed_removals(guard.conn());
  ASSERT_TRUE(owed.ok()) << owed.error().display();
  // The session token is owed by name, the device secrets as a group, so the second note does not
  // depend on a device id whose row is gone by now.
  EXPECT_EQ(*owed, (std::vector<SecretRemoval>{SecretRemoval::of("session_token"), SecretRemoval::device_secrets()}));
}

// The removals land in the store together with the unpairing, or not at all.
TEST_F(DeviceSession, AnUnpairingThatCannotWriteDownItsRemovalsLeavesThePairing) {
  till.pair_and_sign_in();
  // Aborts just the inserts whose key begins with "owed", so the other writes of the unpairing go
  // through and have to be rolled back.
  till.exec("CREATE TRIGGER test_no_note BEFORE INSERT ON app_cache WHEN NEW.key LIKE 'owed%' BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END;");
  auto r = handle_device_unpair(till.state());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("storage_error", "Lokal baza xatosi: disk full"));
  // Row, profile and both secrets must all be there still: had the secrets gone first, the kept
  // pairing could no longer sign in.
  EXPECT_EQ(pairing_rows(), 1);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'me'"), 1);
  EXPECT_EQ(till.secrets().items().size(), 2u);
}

}  // namespace
}  // namespace pelvarok
