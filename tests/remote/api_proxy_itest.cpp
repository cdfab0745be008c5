#include "remote/api_proxy.hpp"

#include <gtest/gtest.h>

#include "remote/device_session.hpp"
#include "remote/http_agent.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::ScriptedReply;
using testing::TillFixture;

class ApiProxy : public ::testing::Test {
 protected:
  TillFixture till;
  Result<ServerReply> fetch(const std::string& method, const std::string& path,
                            std::optional<std::string> body = std::nullopt, PageHeaders headers = {}) {
    return handle_api_fetch(till.state(), method, path, body, headers);
  }
};

struct OrderCase {
  std::string label;
  std::string method;
  std::string path;
  bool paired;
  std::string code;
  std::string message;
};
class CheckOrder : public ApiProxy, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CheckOrder, MethodThenPathThenPairing) {
  if (GetParam().paired) till.pair();
  auto r = fetch(GetParam().method, GetParam().path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error(GetParam().code, GetParam().message));
  EXPECT_EQ(till.server().count(GetParam().path), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckOrder,
    ::testing::Values(
        OrderCase{"BadMethodAndPath", "get", "/admin", true, "invalid_method", "Ruxsat etilmagan so'rov turi"},
        OrderCase{"Head", "HEAD", "/api/v1/x", true, "invalid_method", "Ruxsat etilmagan so'rov turi"},
        OrderCase{"BadPathUnpaired", "GET", "/api/v1/%2e%2e/x", false, "invalid_path", "Faqat Pelvarok API manzillari"},
        OrderCase{"GoodRequestUnpaired", "GET", "/api/v1/x", false, "not_paired",
                  "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling"}),
    [](const auto& param_info) { return param_info.param.label; });

// A request the page marks as a kept purchase's goes only under its owner's
// session: the session the store vouches for, on the pairing the owner names,
// tied to the owner's user. Anything else is answered here and nothing leaves;
// an unmarked request goes as before, with whatever session there is or none.
struct OwnerCase {
  std::string label;
  std::optional<RequestOwner> owner;
  bool signed_in;
  bool sent;
};
class KeptPurchaseOwner : public ApiProxy, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(KeptPurchaseOwner, LeavesOnlyUnderTheOwnersSession) {
  const DeviceContext device = till.pair();
  if (GetParam().signed_in) till.sign_in();
  std::optional<RequestOwner> owner = GetParam().owner;
  // "dev" stands for the pairing's own device id.
  if (owner && owner->shop == "dev") owner->shop = device.device_id;
  till.server().script("/api/v1/store/pos/sales", ScriptedReply::envelope(409, "shift_not_open", "Smena ochiq emas"));
  auto r = handle_api_fetch(till.state(), "POST", "/api/v1/store/pos/sales", R"({"shift_id":"s-1"})",
                            {{"Idempotency-Key", "k-1"}}, owner);
  EXPECT_EQ(till.server().count("/api/v1/store/pos/sales"), GetParam().sent ? 1u : 0u);
  if (GetParam().sent) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    const auto auth = till.server().requests().back().header("authorization");
    EXPECT_EQ(auth.has_value(), GetParam().signed_in);
    if (auth) EXPECT_EQ(*auth, "Bearer " + till.secrets().items().at("session_token"));
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), err_not_owners_session());
    EXPECT_EQ(r.error().code, "not_owners_session");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptPurchaseOwner,
    ::testing::Values(OwnerCase{"OwnerSignedIn", RequestOwner{"user-1", "dev"}, true, true},
                      OwnerCase{"AnotherCashierSignedIn", RequestOwner{"user-2", "dev"}, true, false},
                      OwnerCase{"OwnerOfAnotherPairing", RequestOwner{"user-1", "dev-99"}, true, false},
                      OwnerCase{"NoSession", RequestOwner{"user-1", "dev"}, false, false},
                      OwnerCase{"UnmarkedSignedIn", std::nullopt, true, true},
                      OwnerCase{"UnmarkedWithNoSession", std::nullopt, false, true}),
    [](const auto& param_info) { return param_info.param.label; });

// Signed out after the sign-in: the keyring's token is gone and the store
// vouches for none, so the owner's mark no longer finds a session.
TEST_F(ApiProxy, AKeptPurchaseAfterTheSignOutIsAnsweredHere) {
  const DeviceContext device = till.pair_and_sign_in();
  ASSERT_TRUE(sign_out(till.state().store, till.secrets()).ok());
  auto r = handle_api_fetch(till.state(), "POST", "/api/v1/store/pos/sales", std::string("{}"), {},
                            RequestOwner{"user-1", device.device_id});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_not_owners_session());
  EXPECT_EQ(till.server().count("/api/v1/store/pos/sales"), 0u);
}

TEST_F(ApiProxy, ForwardsWithTokenVersionAndOnlyTheTwoPageHeaders) {
  till.pair_and_sign_in();
  const auto token = till.secrets().items().at("session_token");
  auto r = fetch("PATCH", "/api/v1/products/p-1?q=...", R"({"name":"Non"})",
                 {{"Authorization", "Bearer forged"}, {"Accept", "application/json"}, {"Cookie", "s=1"},
                  {"Idempotency-Key", "idem-7"}});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "application/json");
  EXPECT_EQ(nlohmann::json::parse(r->body)["target"], "/api/v1/products/p-1?q=...");
  auto req = till.server().requests().back();
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.header_names(),
            (std::vector<std::string>{"Host", "User-Agent", "X-Pelvarok-Desktop-Version", "Authorization", "Accept",
                                      "Idempotency-Key", "Content-Type", "accept-encoding", "Content-Length"}));
  EXPECT_EQ(req.header("authorization"), "Bearer " + token);
  EXPECT_EQ(req.body, R"({"name":"Non"})");
}

TEST_F(ApiProxy, WithoutTokenTheServersRefusalComesBackAsAReply) {
  till.pair();
  till.server().script("/api/v1/me", ScriptedReply::envelope(401, "unauthorized", "Kiring"));
  auto r = fetch("GET", "/api/v1/me");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, 401);
  EXPECT_FALSE(till.server().requests().back().header("authorization").has_value());
  EXPECT_TRUE(till.secrets().items().count("device_secret:dev-1"));  // a 401 signs nobody out here
}

// The page's own read can be the first request to meet the shop's word that
// the session is over: the till ends it then, before the page has the reply
// (which it still gets whole). Any other refusal ends nothing.
struct RefusalCase {
  std::string label;
  std::optional<ScriptedReply> reply;  // none: the shop revoked the session
  bool ends;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }
class RefusedRead : public ApiProxy, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRead, EndsTheSessionAtTheTillOnlyOnTheShopsUnauthorized) {
  const auto& c = GetParam();
  till.pair_and_sign_in();
  const auto token = till.secrets().items().at("session_token");
  if (c.reply) {
    till.server().script("/api/v1/products", *c.reply);
  } else {
    till.server().revoke_session(token);
  }
  int ended = 0;
  auto r = handle_api_fetch(till.state(), "GET", "/api/v1/products", std::nullopt, {}, std::nullopt, [&] { ++ended; });
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, c.reply ? c.reply->status : 401);
  EXPECT_EQ(ended, c.ends ? 1 : 0);
  EXPECT_EQ(till.secrets().items().count("session_token"), c.ends ? 0u : 1u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'session_print'"), c.ends ? 0 : 1);

  // The page's next read goes out without the ended token.
  ASSERT_TRUE(fetch("GET", "/api/v1/me").ok());
  EXPECT_EQ(till.server().requests().back().header("authorization").has_value(), !c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRead,
    ::testing::Values(
        RefusalCase{"SessionRevoked", std::nullopt, true},
        RefusalCase{"UnauthorizedFromAnyPath", ScriptedReply::envelope(401, "unauthorized", "Kiring"), true},
        RefusalCase{"AnotherCodeWith401", ScriptedReply::envelope(401, "pin_required", "PIN kiriting"), false},
        RefusalCase{"Forbidden", ScriptedReply::envelope(403, "forbidden", "Ruxsat yo'q"), false},
        RefusalCase{"A401PageWithoutEnvelope",
                    ScriptedReply{.status = 401, .body = "<html>401</html>", .content_type = "text/html"}, false}),
    [](const auto& param_info) { return param_info.param.label; });

// Two reads of the page went out together with the token: the one answered
// first ends the session, and the other's 401, coming after, ends nothing more
// (the page is sent to the sign-in page once).
TEST_F(ApiProxy, ReadsThatMeetTheSameEndOfTheSessionEndItOnce) {
  till.pair_and_sign_in();
  till.server().revoke_session(till.secrets().items().at("session_token"));
  int ended = 0;
  ScriptedReply held;
  held.pass = true;
  held.before_answer = [&] {
    auto first = handle_api_fetch(till.state(), "GET", "/api/v1/me", std::nullopt, {}, std::nullopt, [&] { ++ended; });
    EXPECT_TRUE(first.ok() && first->status == 401);
  };
  till.server().script("/api/v1/products", held);
  auto second = handle_api_fetch(till.state(), "GET", "/api/v1/products", std::nullopt, {}, std::nullopt, [&] { ++ended; });
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(second->status, 401);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(till.secrets().items().count("session_token"), 0u);
}

TEST_F(ApiProxy, BodyRulesEmptyTextIsABodyNullIsNone) {
  till.pair_and_sign_in();
  ASSERT_TRUE(fetch("POST", "/api/v1/a", std::string()).ok());
  auto with_empty = till.server().requests().back();
  EXPECT_EQ(with_empty.header("content-type"), "application/json");
  EXPECT_EQ(with_empty.header("content-length"), "0");
  ASSERT_TRUE(fetch("POST", "/api/v1/a").ok());
  auto without = till.server().requests().back();
  EXPECT_FALSE(without.header("content-type").has_value());
  EXPECT_FALSE(without.header("content-length").has_value());
}

TEST_F(ApiProxy, NoContentAndGatewayReplies) {
  till.pair_and_sign_in();
  ScriptedReply empty;
  empty.status = 204;
  empty.content_type.reset();
  till.server().script("/api/v1/gone", empty);
  auto r = fetch("DELETE", "/api/v1/gone");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(r->content_type, "text/plain");

  till.server().script("/api/v1/down", ScriptedReply::envelope(502, "x", "y"));
  auto down = fetch("GET", "/api/v1/down");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error(), make_error("network_error", "Server javob bermayapti (502)"));
}

// A reply longer than the 10 MiB the till takes (the online catalog of a
// shop of about 41,000 items): the server was reached, so the page hears the
// reason, not that the network is down; one of exactly 10 MiB comes through.
TEST_F(ApiProxy, AReplyAboveTheCapIsNamedAndIsNoLostConnection) {
  till.pair_and_sign_in();
  ScriptedReply big;
  big.body = std::string(kMaxReplyBytes + 1, ' ');
  till.server().script("/api/v1/store/pos/catalog", big);
  auto r = fetch("GET", "/api/v1/store/pos/catalog");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_reply_too_large());
  EXPECT_EQ(r.error().code, "response_too_large");

  big.body.pop_back();
  till.server().script("/api/v1/store/pos/catalog", big);
  auto fits = fetch("GET", "/api/v1/store/pos/catalog");
  ASSERT_TRUE(fits.ok()) << fits.error().display();
  EXPECT_EQ(fits->body.size(), kMaxReplyBytes);
}

// The page gets the body after the answer's envelope, byte for byte, so what
// it costs the channel is its length: 9 MiB of control bytes come through.
// A body with a NUL still goes escaped inside the envelope, where a control
// byte costs six bytes; and a byte that is not UTF-8 arrives as a three-byte
// U+FFFD. Whatever the channel carries is bounded at twice the reply's cap.
struct ChannelCase {
  const char* label;
  char byte;
  std::size_t size;
  bool nul;  // the body ends in a NUL
  bool fits;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.label; }
class BodyOnTheChannel : public ApiProxy, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(BodyOnTheChannel, IsBoundedByWhatTheChannelCarries) {
  const auto& c = GetParam();
  till.pair_and_sign_in();
  ScriptedReply reply;
  reply.body = std::string(c.size, c.byte);
  if (c.nul) reply.body += '\0';
  reply.content_type = "application/octet-stream";
  till.server().script("/api/v1/store/export", reply);
  auto r = fetch("GET", "/api/v1/store/export");
  if (c.fits) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    const std::string one = static_cast<unsigned char>(c.byte) >= 0x80 ? "\xEF\xBF\xBD" : std::string(1, c.byte);
    ASSERT_EQ(r->body.size(), c.size * one.size() + (c.nul ? 1 : 0));
    for (std::size_t i = 0; i < c.size; i += c.size / 7 + 1) ASSERT_EQ(r->body.substr(i * one.size(), one.size()), one);
    if (c.nul) EXPECT_EQ(r->body.back(), '\0');
  } else {
    ASSERT_FALSE(r.ok()) << "a body of " << c.size << " bytes came through";
    EXPECT_EQ(r.error(), err_reply_too_large());
  }
}

constexpr std::size_t kChannelBound = 2 * kMaxReplyBytes;
constexpr std::size_t kMiB = 1024 * 1024;
INSTANTIATE_TEST_SUITE_P(
    ApiProxy, BodyOnTheChannel,
    ::testing::Values(ChannelCase{"ControlBytesOfFourMebibytes", '\x01', 4 * kMiB, false, true},
                      ChannelCase{"ControlBytesAtTheCap", '\x1f', kMaxReplyBytes, false, true},
                      ChannelCase{"QuotesAtTheCap", '"', kMaxReplyBytes, false, true},
                      // Escaped: six bytes a control byte and the NUL, two quotes.
                      ChannelCase{"ControlBytesAndANulUpToTheBound", '\x1f', (kChannelBound - 2) / 6 - 1, true, true},
                      ChannelCase{"ControlBytesAndANulOneBeyond", '\x1f', (kChannelBound - 2) / 6, true, false},
                      ChannelCase{"ControlBytesOfFourMebibytesAndANul", '\x01', 4 * kMiB, true, false},
                      ChannelCase{"BadBytesUpToTheBound", '\xff', kChannelBound / 3, false, true},
                      ChannelCase{"BadBytesOneBeyond", '\xff', kChannelBound / 3 + 1, false, false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ApiProxy, TotalCountReachesThePage) {
  till.pair_and_sign_in();
  ScriptedReply list;
  list.body = "[]";
  list.headers = {{"X-Total-Count", "1234"}};
  till.server().script("/api/v1/sales", list);
  auto r = fetch("GET", "/api/v1/sales");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->total_count, 1234u);
}

TEST_F(ApiProxy, PostIsRepeatedOnlyWhenItsIdempotencyKeySurvivedTheFilter) {
  till.pair_and_sign_in();
  ScriptedReply drop;
  drop.drop = true;
  till.server().script_always("/api/v1/orders", drop);
  ASSERT_FALSE(fetch("POST", "/api/v1/orders", "{}", {{"idempotency-key", "ok-key"}}).ok());
  EXPECT_EQ(till.server().count("/api/v1/orders"), 2u);
  till.server().clear_log();
  ASSERT_FALSE(fetch("POST", "/api/v1/orders", "{}", {{"idempotency-key", "tab\there"}}).ok());
  EXPECT_EQ(till.server().count("/api/v1/orders"), 1u);
}

TEST_F(ApiProxy, LettersBeyondAsciiReachTheServer) {
  till.pair_and_sign_in();
  auto r = fetch("GET", "/api/v1/products?q=нон");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, 200);
  auto target = till.server().requests().back().target;
  EXPECT_TRUE(target == "/api/v1/products?q=нон" || target == "/api/v1/products?q=%D0%BD%D0%BE%D0%BD") << target;
}

TEST_F(ApiProxy, SecretStoreFailureIsTheError) {
  till.pair();
  till.secrets().fail_with("no bus");
  auto r = fetch("GET", "/api/v1/x");
  till.secrets().fail_with(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_keychain("no bus"));
}

}  // namespace
}  // namespace pelvarok
