/*
 * Sends requests through an HttpAgent to a fake server and checks both ends: what the server
 * logged and the reply or error the caller gets. Nearly every case goes from a Call through send
 * into send_with_retry, after the server has been told how to misbehave on kPath. Scripting has to
 * come before the call, and the server's request and connection counts are read after it, because
 * those counts show whether a request was repeated or a connection reused. The fixture gives each
 * test a new server and agent, so no count or kept connection carries over from another test.
 * Tests that need other agent options or another environment build their own agent.
 */
#include "remote/http_agent.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "fakes/fake_shop_server.hpp"
#include "remote/server_request.hpp"

namespace pelvarok {
namespace {

using testing::FakeShopServer;
using testing::ScriptedReply;
using namespace std::chrono_literals;

constexpr const char* kPath = "/api/v1/things";

// A default Call is a bare GET of kPath. Tests fill it by position, so the order of the fields
// matters: method, path, token, body, headers. An absent body and an empty one are different
// requests, which is why the field is optional.
struct Call {
  std::string method = "GET";
  std::string path = kPath;
  std::optional<std::string> token;
  std::optional<std::string> body;
  HeaderList headers;
};

// The base address stays outside Call so that a test can aim the same request at a stopped server,
// a malformed address or an agent of its own. Token and body are set only when present, which
// keeps "no body" apart from "empty body" all the way to the agent.
Result<AgentReply> send(HttpAgent& agent, const std::string& base, const Call& c) {
  OutgoingRequest r{base, c.method, c.path, std::nullopt, std::nullopt, c.headers};
  if (c.token) r.token = *c.token;
  if (c.body) r.body = *c.body;
  return send_with_retry(agent, r);
}

class Agent : public ::testing::Test {
 protected:
  // Declared before the agent, so it is destroyed after it: the agent's connections are gone
  // before the server goes away.
  FakeShopServer server;
  HttpAgent agent;
  Result<AgentReply> call(const Call& c) { return send(agent, server.base_url(), c); }
  // Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. With an
  // empty log it returns a blank request, so the caller's checks fail normally instead of reading
  // the front of an empty vector.
  testing::LoggedRequest only_request() {
    auto log = server.requests();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? testing::LoggedRequest{} : log.front();
  }
};

TEST_F(Agent, PostWithTokenBodyAndKeySendsHeadersInFixedOrder) {
  auto r = call({"POST", kPath, "tok-secret", R"({"a":1})", {{"idempotency-key", "k-1"}}});
  ASSERT_TRUE(r.ok()) << r.error().display();
  auto req = only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, kPath);
  // The whole list is compared, so an extra header, a missing one or a changed order fails. The
  // caller's header keeps its own spelling and sits between Authorization and Content-Type. The
  // length 7 is the byte count of {"a":1}.
  EXPECT_EQ(req.headers, (testing::Headers{{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                           {"User-Agent", "PelvarokZaviv/0.2.2"},
                                           {"Accept", "*/*"},
                                           {"X-Pelvarok-Desktop-Version", "0.2.2"},
                                           {"Authorization", "Bearer tok-secret"},
                                           {"idempotency-key", "k-1"},
                                           {"Content-Type", "application/json"},
                                           {"accept-encoding", "gzip"},
                                           {"Content-Length", "7"}}));
  EXPECT_EQ(req.body, R"({"a":1})");
}

TEST_F(Agent, BodilessPostHasNoLengthNoTypeAndNoAuthorizationWithoutToken) {
  ASSERT_TRUE(call({"POST", kPath, std::nullopt, std::nullopt, {}}).ok());
  auto req = only_request();
  // Comparing all the names also rules out a "Content-Length: 0", which the next test requires
  // once an empty body is given.
  EXPECT_EQ(req.header_names(),
            (std::vector<std::string>{"Host", "User-Agent", "Accept", "X-Pelvarok-Desktop-Version", "accept-encoding"}));
  EXPECT_EQ(req.body, "");
}

TEST_F(Agent, EmptyBodyIsStillABodyWithItsType) {
  ASSERT_TRUE(call({"PUT", kPath, std::nullopt, std::string(), {}}).ok());
  auto req = only_request();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.header("content-type"), "application/json");
  EXPECT_EQ(req.header("content-length"), "0");
}

// libcurl by itself adds "Expect: 100-continue" to large uploads and then waits for the server's
// go-ahead. Two mebibytes is large enough to bring that out if the agent did not suppress it. The
// two extra bytes are the quotes around the text.
TEST_F(Agent, LargeBodyIsSentWithoutExpect) {
  const std::string big(2 * 1024 * 1024, 'x');
  ASSERT_TRUE(call({"POST", kPath, "t", "\"" + big + "\"", {}}).ok());
  auto req = only_request();
  EXPECT_FALSE(req.header("expect").has_value());
  EXPECT_EQ(req.body.size(), big.size() + 2);
}

TEST_F(Agent, PageAcceptHeaderReplacesTheDefault) {
  ASSERT_TRUE(call({"GET", kPath, std::nullopt, std::nullopt, {{"ACCEPT", "application/json"}}}).ok());
  auto req = only_request();
  // The default Accept is matched without regard to case and dropped, not sent beside the
  // caller's. The replacement keeps its spelling and takes the place of the caller's headers,
  // after the version header.
  EXPECT_EQ(req.header_names(), (std::vector<std::string>{"Host", "User-Agent", "X-Pelvarok-Desktop-Version",
                                                          "ACCEPT", "accept-encoding"}));
  EXPECT_EQ(req.header("accept"), "application/json");
}

TEST_F(Agent, ProxyNamedInTheEnvironmentIsNeverUsed) {
  FakeShopServer proxy;
  const std::string proxy_url = proxy.base_url();
  // libcurl reads these variables on its own, so each spelling is pointed at a second live server
  // that would log any request sent its way. The no_proxy pair is cleared because an entry
  // covering the loopback address would bypass the proxy and let the test pass without proving
  // anything.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, proxy_url.c_str(), 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // Built after the variables are set, so an agent that read them at construction would be caught
  // as well.
  HttpAgent fresh;
  auto r = send(fresh, server.base_url(), {});
  // Cleared before the first ASSERT: a failed ASSERT leaves the test at once, and the variables
  // would stay set for later tests in the same process.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(server.count(kPath), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

struct RetryCase {
  std::string label;
  std::string method;
  HeaderList headers;
  // Total requests the server must see, the first included: 2 means one repeat, 1 means none.
  std::size_t attempts;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.label; }
class RetryRule : public Agent, public ::testing::WithParamInterface<std::tuple<RetryCase, bool>> {};

// With a kept-alive connection from an earlier request, curl itself would
// send once more over a fresh connection; the count must still hold.
TEST_P(RetryRule, ServerThatAcceptsAndClosesIsTriedAtMostTwice) {
  const auto& [c, warm] = GetParam();
  if (warm) {
    // Warms up with one repeatable and one non-repeatable request, as the agent handles their
    // connections differently. The separate path keeps both out of the count for kPath.
    ASSERT_TRUE(call({"GET", "/api/v1/warm-up", std::nullopt, std::nullopt, {}}).ok());
    ASSERT_TRUE(call({"POST", "/api/v1/warm-up", std::nullopt, std::nullopt, {}}).ok());
  }
  ScriptedReply drop;
  drop.drop = true;
  // Every attempt has to fail here. With a single scripted drop the second attempt would succeed,
  // as SecondAttemptOutcomeIsTheResult shows.
  server.script_always(kPath, drop);
  auto r = call({c.method, kPath, std::nullopt, std::nullopt, c.headers});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Network Error");
  EXPECT_EQ(server.count(kPath), c.attempts);
}

// Twelve cases, each run cold and warm, make 24 tests. Methods match by exact case, so "get" is
// tried once, while the key's name matches in any case. It must match whole: "idempotency-keys"
// gives a POST no second attempt.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryRule,
    ::testing::Combine(::testing::Values(RetryCase{"Get", "GET", {}, 2}, RetryCase{"Head", "HEAD", {}, 2},
                      RetryCase{"Put", "PUT", {}, 2}, RetryCase{"Delete", "DELETE", {}, 2},
                      RetryCase{"Options", "OPTIONS", {}, 2}, RetryCase{"Post", "POST", {}, 1},
                      RetryCase{"Patch", "PATCH", {}, 1}, RetryCase{"LowerCaseGet", "get", {}, 1},
                      RetryCase{"PostWithKey", "POST", {{"idempotency-key", "k"}}, 2},
                      RetryCase{"PostWithCapitalKey", "POST", {{"IDEMPOTENCY-KEY", "k"}}, 2},
                      RetryCase{"PatchWithMixedKey", "PATCH", {{"Idempotency-Key", "k"}}, 2},
                      RetryCase{"PostWithOtherHeader", "POST", {{"idempotency-keys", "k"}}, 1}),
                       ::testing::Bool()),
    [](const auto& param_info) {
      // Test names must be unique within the suite, so the warm run of "Get" becomes
      // "GetOnKeptConnection".
      return std::get<0>(param_info.param).label + (std::get<1>(param_info.param) ? "OnKeptConnection" : "");
    });

TEST_F(Agent, SecondAttemptOutcomeIsTheResult) {
  ScriptedReply drop;
  drop.drop = true;
  // Only the first request is dropped; the second gets the fake's ordinary 200. The earlier
  // failure leaves no trace in the result.
  server.script(kPath, drop, 1);
  auto r = call({});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(server.count(kPath), 2u);
}

TEST_F(Agent, NoServerListeningIsConnectionFailed) {
  std::string base;
  {
    // The inner scope destroys the server and keeps its address, which leaves a port that was just
    // in use with nobody listening. The error text differs from that of a connection accepted and
    // then closed, which is "Network Error".
    FakeShopServer gone;
    base = gone.base_url();
  }
  auto r = send(agent, base, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Connection Failed");
}

struct StatusCase {
  int status;
  std::optional<std::string> error;  // none: the reply comes back
};
class StatusRule : public Agent, public ::testing::WithParamInterface<StatusCase> {};

// The request is a GET, which may be repeated, yet the count stays 1: an answer with a status
// settles the request, even when it is reported as a network error. Of the server errors listed,
// 500 and 503 come back as replies with their body intact, and 502 and 504 do not.
TEST_P(StatusRule, OnlyGatewayFailuresAreNetworkErrorsAndNoneIsRepeated) {
  server.script_always(kPath, ScriptedReply::envelope(GetParam().status, "x", "y"));
  auto r = call({});
  if (GetParam().error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "network_error");
    EXPECT_EQ(r.error().message, *GetParam().error);
  } else {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->status, GetParam().status);
    EXPECT_EQ(r->body, R"({"error":{"code":"x","message":"y"}})");
  }
  EXPECT_EQ(server.count(kPath), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusRule,
                         ::testing::Values(StatusCase{502, "Server javob bermayapti (502)"},
                                           StatusCase{504, "Server javob bermayapti (504)"},
                                           StatusCase{500, std::nullopt}, StatusCase{503, std::nullopt},
                                           StatusCase{404, std::nullopt}, StatusCase{401, std::nullopt}));

TEST_F(Agent, GatewayFailureWithAHugeBodyIsStillAGatewayFailure) {
  auto r502 = ScriptedReply::envelope(502, "x", "y");
  // Eleven mebibytes is over the reply limit, so a 200 with this body would end as "response too
  // big". The gateway status has to win over that.
  r502.body = std::string(11 * 1024 * 1024, 'x');
  server.script(kPath, r502);
  auto r = call({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Server javob bermayapti (502)");
}

// Also a repeatable GET, but once the head has arrived a failure is final. Compare the server that
// closes without answering, where the same GET is tried twice.
TEST_F(Agent, BodyBrokenAfterTheHeadIsAReadFailureAndNotRepeated) {
  ScriptedReply broken;
  broken.body = std::string(1000, 'a');
  broken.break_body = true;
  server.script_always(kPath, broken);
  auto r = call({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_TRUE(r.error().message.starts_with("Javob o'qilmadi: ")) << r.error().message;
  EXPECT_EQ(server.count(kPath), 1u);
}

struct TypeCase {
  std::optional<std::string> header;
  std::string expected;
};
class ContentType : public Agent, public ::testing::WithParamInterface<TypeCase> {};
// The value is cut at the first semicolon and otherwise left alone: letter case stays, and so does
// the space in "Text/HTML ". Without the header the type is text/plain.
TEST_P(ContentType, IsTheMediaTypeWithoutParameters) {
  ScriptedReply r;
  r.body = "{}";
  r.content_type = GetParam().header;
  server.script(kPath, r);
  auto reply = call({});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->content_type, GetParam().expected);
}
// In the mixed case, \xC3 is a lead byte followed by "(", giving one U+FFFD, and \xE2\x82 is an
// unfinished sequence, giving two. The \xFF lies behind the semicolon and is cut off with the
// parameters. The last case is valid UTF-8 and passes unchanged.
INSTANTIATE_TEST_SUITE_P(Table, ContentType,
                         ::testing::Values(TypeCase{std::nullopt, "text/plain"},
                                           TypeCase{"application/json; charset=utf-8", "application/json"},
                                           TypeCase{"Text/HTML ;charset=x", "Text/HTML "},
                                           TypeCase{"application/problem+json", "application/problem+json"},
                                           // One U+FFFD a byte that is not UTF-8, as in the body.
                                           TypeCase{"application/json\xFF", "application/json\xEF\xBF\xBD"},
                                           TypeCase{"text/\xC3(\xE2\x82; charset=\xFF", "text/\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"},
                                           TypeCase{"text/o\xCA\xBBzbek", "text/o\xCA\xBBzbek"}));

struct SizeCase {
  std::string label;
  // Size of the decoded body, whether or not it travels compressed. The limit is inclusive:
  // 10,485,760 bytes fit and one more does not.
  std::size_t size;
  bool gzip;
  bool fits;
};
class BodyLimit : public Agent, public ::testing::WithParamInterface<SizeCase> {};
TEST_P(BodyLimit, IsTenMebibytesAfterDecompression) {
  ScriptedReply big;
  big.body = std::string(GetParam().size, 'z');
  big.gzip = GetParam().gzip;
  big.content_type = "text/plain";
  server.script(kPath, big);
  // The limit is on the size: ten mebibytes may take a busy sanitizer build longer than the
  // usual deadline, which other cases check.
  HttpAgent patient(AgentOptions{.deadline = std::chrono::minutes(10)});
  auto r = send(patient, server.base_url(), {});
  if (GetParam().fits) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->body.size(), GetParam().size);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "network_error");
    EXPECT_EQ(r.error().message, "Javob o'qilmadi: response too big for into_string");
  }
}
// A stored gzip body is larger on the wire than decoded, so the exact-limit
// gzip case fails if the limit were counted before decompression.
INSTANTIATE_TEST_SUITE_P(Table, BodyLimit,
                         ::testing::Values(SizeCase{"Exact", kMaxReplyBytes, false, true},
                                           SizeCase{"OneMore", kMaxReplyBytes + 1, false, false},
                                           SizeCase{"GzipExact", kMaxReplyBytes, true, true},
                                           SizeCase{"GzipOneMore", kMaxReplyBytes + 1, true, false}),
                         [](const auto& param_info) { return param_info.param.label; });

// A plain body announced longer than a reply may be is refused at its first
// bytes. The server sends one byte of it and closes: a till that read on would
// end with a broken body instead, and a compressed body is only measured decoded.
struct AnnouncedCase {
  std::string label;
  std::size_t length;
  // A complete header line with its own CRLF, or empty: it is pasted into the raw head just before
  // Content-Length.
  std::string encoding;
  bool refused_as_too_big;
};
class AnnouncedLength : public Agent, public ::testing::WithParamInterface<AnnouncedCase> {};
TEST_P(AnnouncedLength, AboveTheLimitIsRefusedBeforeTheBodyIsRead) {
  ScriptedReply head;
  head.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + GetParam().encoding +
             "Content-Length: " + std::to_string(GetParam().length) + "\r\n\r\nz";
  server.script_always(kPath, head);
  auto r = call({"POST", kPath, std::nullopt, std::nullopt, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_TRUE(r.error().message.starts_with("Javob o'qilmadi: ")) << r.error().message;
  // Both outcomes share the prefix checked above, so only the exact text tells an early refusal
  // from a body that broke off. A body announced at exactly the limit is allowed, so the agent
  // reads on and meets the closed connection after one byte.
  EXPECT_EQ(r.error().message == "Javob o'qilmadi: response too big for into_string", GetParam().refused_as_too_big)
      << r.error().message;
  EXPECT_EQ(server.count(kPath), 1u);
}
INSTANTIATE_TEST_SUITE_P(Table, AnnouncedLength,
                         ::testing::Values(AnnouncedCase{"OneMore", kMaxReplyBytes + 1, "", true},
                                           AnnouncedCase{"Exact", kMaxReplyBytes, "", false},
                                           AnnouncedCase{"GzipOneMore", kMaxReplyBytes + 1,
                                                         "Content-Encoding: gzip\r\n", false}),
                         [](const auto& param_info) { return param_info.param.label; });

TEST_F(Agent, GzipBodyIsDecodedAndBrokenGzipIsAReadFailure) {
  ScriptedReply packed;
  packed.body = R"({"ok":"ha"})";
  packed.gzip = true;
  server.script(kPath, packed);
  auto r = call({});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->body, R"({"ok":"ha"})");

  ScriptedReply broken;
  broken.body = "this is not gzip at all";
  // The header is set by hand, leaving the fake's gzip flag off, so the plain text goes out
  // labelled as compressed.
  broken.headers = {{"Content-Encoding", "gzip"}};
  server.script(kPath, broken);
  auto bad = call({});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message.starts_with("Javob o'qilmadi: ")) << bad.error().message;
}

TEST_F(Agent, InvalidUtf8BecomesReplacementCharacters) {
  ScriptedReply r;
  // Three bytes of "ok ", two invalid ones, five of " end " and a lone lead byte make the 11. Each
  // of the three bad bytes becomes its own U+FFFD, and the reply still succeeds.
  r.body = std::string("ok \xff\xfe end \xc3", 11);
  server.script(kPath, r);
  auto reply = call({});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->body, "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST_F(Agent, RedirectIsHandedBackNotFollowed) {
  ScriptedReply moved;
  moved.status = 301;
  moved.content_type.reset();
  // The target is on the same server, so a followed redirect would show up in its count.
  moved.headers = {{"Location", server.base_url() + "/api/v1/elsewhere"}};
  server.script(kPath, moved);
  auto r = call({});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 301);
  EXPECT_EQ(server.count("/api/v1/elsewhere"), 0u);
}

struct CountCase {
  std::optional<std::string> header;
  std::optional<std::int64_t> expected;
};
class TotalCount : public Agent, public ::testing::WithParamInterface<CountCase> {};
// A count that cannot be read never fails the reply; it is just absent. A leading plus sign is
// refused, and the twenty-digit value, beyond the 64-bit maximum of 9223372036854775807, is
// dropped and not clamped.
TEST_P(TotalCount, IsReadOnlyWhenANonNegativeInteger) {
  ScriptedReply r;
  r.body = "[]";
  if (GetParam().header) r.headers = {{"X-Total-Count", *GetParam().header}};
  server.script(kPath, r);
  auto reply = call({});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->total_count, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, TotalCount,
                         ::testing::Values(CountCase{"42", 42}, CountCase{"0", 0}, CountCase{"-1", std::nullopt},
                                           CountCase{"+3", std::nullopt}, CountCase{"4.5", std::nullopt},
                                           CountCase{"abc", std::nullopt}, CountCase{"", std::nullopt},
                                           CountCase{"99999999999999999999", std::nullopt},
                                           CountCase{std::nullopt, std::nullopt}));

TEST_F(Agent, MalformedStatusLineIsBadStatus) {
  ScriptedReply garbage;
  garbage.raw = "garbage here\r\n\r\n";
  server.script_always(kPath, garbage);
  auto r = call({"POST", kPath, std::nullopt, std::nullopt, {}});
  ASSERT_FALSE(r.ok());
  // With no usable head the failure counts as lost contact and not as an unreadable reply, hence
  // this prefix and not "Javob o'qilmadi".
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Bad Status");
}

struct UrlCase {
  std::string base;
  std::string message;
};
class UrlRule : public Agent, public ::testing::WithParamInterface<UrlCase> {};
TEST_P(UrlRule, UnusableAddressesFailBeforeAnyConnection) {
  auto r = send(agent, GetParam().base, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(r.error().message, GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(Table, UrlRule,
                         ::testing::Values(UrlCase{"ftp://127.0.0.1", "Server bilan aloqa yo'q: Unknown Scheme"},
                                           UrlCase{"file://", "Server bilan aloqa yo'q: Unknown Scheme"},
                                           UrlCase{"127.0.0.1:1", "Server bilan aloqa yo'q: Bad URL"},
                                           UrlCase{"http://bad host", "Server bilan aloqa yo'q: Bad URL"}));

// A CR or LF in a header would end its line and start one of the sender's
// choosing, and curl would cut the line at a NUL: whatever the header's
// source, such a request is refused whole, and is not even connected.
struct HeaderLineCase {
  std::string label;
  std::optional<std::string> token;
  HeaderList headers;
  // Spelled as the caller wrote it, so "accept" and "Accept" are reported differently. When the
  // name itself holds the break it is not echoed, and a fixed word stands in for it.
  std::string header;  // the one named in the refusal
};
class HeaderLine : public Agent, public ::testing::WithParamInterface<HeaderLineCase> {};
TEST_P(HeaderLine, ThatWouldBreakIsRefusedAndNothingIsSent) {
  // A GET with a key: a request the agent would otherwise send twice.
  HeaderList headers{{"idempotency-key", "k-1"}};
  headers.insert(headers.end(), GetParam().headers.begin(), GetParam().headers.end());
  auto r = call({"GET", kPath, GetParam().token, std::nullopt, headers});
  ASSERT_FALSE(r.ok());
  const std::string refusal = GetParam().header + " sarlavhasida CR, LF yoki NUL belgisi bor";
  // The code is invalid_request, not network_error, so a caller can tell a request that was
  // refused locally from one that failed on the way.
  EXPECT_EQ(r.error(), make_error("invalid_request", "So'rov yuborilmadi: " + refusal));
  EXPECT_EQ(server.connections(), 0u);
}
// The strings with a NUL carry an explicit length, since building them from the literal alone
// would stop at the NUL and lose the very byte under test.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLine,
    ::testing::Values(
        HeaderLineCase{"TokenWithLineBreaks", "tok\r\nX-Injected: from-token\r\nX-Second: 2", {}, "Authorization"},
        HeaderLineCase{"TokenWithLineFeed", "tok\nX-Injected: from-token", {}, "Authorization"},
        HeaderLineCase{"TokenWithCarriageReturn", "tok\rX-Injected: from-token", {}, "Authorization"},
        HeaderLineCase{"TokenWithNul", std::string("tok\0X", 5), {}, "Authorization"},
        HeaderLineCase{"ValueWithLineBreak", "tok", {{"accept", "application/json\r\nX-Injected: 1"}}, "accept"},
        HeaderLineCase{"ValueWithNul", std::nullopt, {{"Accept", std::string("a\0b", 3)}}, "Accept"},
        HeaderLineCase{"NameWithLineFeed", std::nullopt, {{"X-A\nX-Injected", "1"}}, "Qo'shimcha"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(AgentDeadline, SlowServerRunsIntoTheDeadline) {
  FakeShopServer server;
  AgentOptions options;
  options.deadline = 300ms;
  HttpAgent agent(options);
  server.script_always(kPath, ScriptedReply::passthrough_after(60s));  // only the deadline can end it
  const auto started = std::chrono::steady_clock::now();
  auto r = send(agent, server.base_url(), {"POST", kPath, std::nullopt, std::nullopt, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Network Error");
  // Four times the deadline leaves room for a slow machine and is still far below the 60 s the
  // server would hold the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
}

// A sale the server holds past the deadline is not sent again, though its
// key would allow it: the customer waits one deadline, not two.
TEST(AgentDeadline, ARequestThatSpentItsDeadlineIsNotSentAgain) {
  FakeShopServer server;
  AgentOptions options;
  options.deadline = 300ms;
  HttpAgent agent(options);
  server.script_always(kPath, ScriptedReply::passthrough_after(60s));
  // The key makes this POST repeatable, and a dropped connection would earn it a second attempt.
  // Here the time is used up, so the count must stay at 1.
  auto r = send(agent, server.base_url(), {"POST", kPath, std::nullopt, "{}", {{"Idempotency-Key", "k-1"}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(server.count(kPath), 1u);
}

TEST_F(Agent, ConcurrentRequestsDoNotWaitForEachOther) {
  // Each answer is held 2 s: one after the other would take 4 s, and the
  // 1.5 s left beside each other leave room for a busy machine.
  server.script_always(kPath, ScriptedReply::passthrough_after(2s));
  const auto started = std::chrono::steady_clock::now();
  // The async policy forces a real thread. A deferred call would run only inside get(), one after
  // the other, and the time check would fail whatever the agent did. Both threads use the
  // fixture's one agent.
  auto a = std::async(std::launch::async, [&] { return call({}); });
  auto b = std::async(std::launch::async, [&] { return call({}); });
  EXPECT_TRUE(a.get().ok());
  EXPECT_TRUE(b.get().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
}

TEST_F(Agent, RepeatableRequestsShareAKeptAliveConnection) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(call({"GET", kPath, "t", std::nullopt, {}}).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call({"PUT", kPath, "t", "{}", {{"Idempotency-Key", "k"}}}).ok());
  // Eight requests, five GETs and three PUTs with bodies, over a single connection: changing the
  // method or adding a body does not cost a new one.
  EXPECT_EQ(server.connections(), 1u);
}

// A request that must not go out twice never rides on a connection that may
// have died while idle (curl would quietly send it again).
TEST_F(Agent, RequestsThatMustNotRepeatGetAConnectionOfTheirOwn) {
  ASSERT_TRUE(call({"GET", kPath, "t", std::nullopt, {}}).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call({"POST", kPath, "t", "{}", {}}).ok());
  // One connection for the GET and one for each of the three POSTs, which carry no key. They reuse
  // neither the GET's idle connection nor each other's.
  EXPECT_EQ(server.connections(), 4u);
}

TEST(MayRepeat, DependsOnExactMethodOrAnIdempotencyKey) {
  HeaderList none;
  // The key stands second, so a check of only the first header would miss it. With a key present
  // the method no longer matters, not even an unknown one.
  HeaderList key{{"Accept", "*/*"}, {"iDeMpOtEnCy-KeY", "1"}};
  EXPECT_TRUE(may_repeat("GET", none));
  EXPECT_FALSE(may_repeat("Get", none));
  EXPECT_FALSE(may_repeat("POST", none));
  EXPECT_TRUE(may_repeat("POST", key));
  EXPECT_TRUE(may_repeat("anything", key));
}

}  // namespace
}  // namespace pelvarok
