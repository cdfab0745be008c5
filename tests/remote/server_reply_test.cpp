/*
 * Checks how decode_server_reply turns a status and a body into a typed record or an OfflineError.
 * The table rows all describe failures and run against six result types through all_members, so a
 * type that departs from the common rule fails its row. The later tests decode single types and
 * look at the values or the reader's message.
 */
#include <gtest/gtest.h>

#include "remote/server_request.hpp"

namespace pelvarok {
namespace {

// The content type stays application/json even for the HTML row, so that row turns on the body and
// not on the header.
ServerReply reply(std::uint16_t status, std::string body) { return ServerReply{status, "application/json", body, {}}; }

// Folds success into nullopt, which lets results of different record types share one vector.
template <class T>
std::optional<OfflineError> error_of(const ServerReply& r) {
  auto d = decode_server_reply<T>(r);
  if (d) return std::nullopt;
  return d.error();
}

// Every member of the family must follow the same rule.
std::vector<std::optional<OfflineError>> all_members(const ServerReply& r) {
  return {error_of<ConnectResult>(r), error_of<GrantBundle>(r), error_of<SyncResponse>(r),
          error_of<Paired>(r),        error_of<Session>(r),     error_of<nlohmann::json>(r)};
}

struct RuleCase {
  std::string label;
  std::uint16_t status;
  std::string body;
  std::string code;
  // Only a prefix, because a bad_response text goes on with the reader's own detail.
  std::string message_prefix;
};
class ReplyRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReplyRule, AppliesToEveryRecord) {
  const auto& c = GetParam();
  for (const auto& e : all_members(reply(c.status, c.body))) {
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, c.code);
    EXPECT_TRUE(e->message.starts_with(c.message_prefix)) << e->message;
    EXPECT_FALSE(e->details.has_value());
  }
}

// An empty 2xx body is a decoding failure, 204 included. On the other statuses an envelope with
// code and message passes through, even on 301; without a message, as on 422, the code is
// server_error and the text holds the status.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyRule,
    ::testing::Values(
        RuleCase{"EmptyOk", 200, "", "bad_response", "Server javobi tushunarsiz: "},
        RuleCase{"NoContent", 204, "", "bad_response", "Server javobi tushunarsiz: "},
        RuleCase{"Envelope", 401, R"({"error":{"code":"unauthorized","message":"m"}})", "unauthorized", "m"},
        RuleCase{"EnvelopeOnRedirect", 301, R"({"error":{"code":"moved","message":"Ko'chdi"}})", "moved", "Ko'chdi"},
        RuleCase{"EnvelopeOnServiceUnavailable", 503, R"({"error":{"code":"maintenance","message":"Keyinroq"}})",
                 "maintenance", "Keyinroq"},
        RuleCase{"HtmlPage", 401, "<html>login</html>", "server_error", "Server xatosi (401)"},
        RuleCase{"EnvelopeWithoutMessage", 422, R"({"error":{"code":"x"}})", "server_error", "Server xatosi (422)"},
        RuleCase{"EmptyError", 500, "", "server_error", "Server xatosi (500)"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(DecodeServerReply, OkBodiesBecomeTheirRecords) {
  auto sync = decode_server_reply<SyncResponse>(
      reply(200, R"({"results":[{"client_sale_id":"a","status":"synced","order_id":"o","order_number":7}]})"));
  ASSERT_TRUE(sync.ok()) << sync.error().display();
  EXPECT_EQ(sync->results.at(0), (SyncResult{"a", "synced", "o", 7, std::nullopt, std::nullopt}));

  auto any = decode_server_reply<nlohmann::json>(reply(201, R"({"accepted":3})"));
  ASSERT_TRUE(any.ok());
  EXPECT_EQ((*any)["accepted"], 3);

  auto session = decode_server_reply<Session>(reply(200, R"({"token":"t","me":null})"));
  ASSERT_TRUE(session.ok());
  // An explicit null for `me` is accepted and kept as JSON null.
  EXPECT_TRUE(session->me.is_null());
}

TEST(DecodeServerReply, ReaderMessageIsKept) {
  auto bad = decode_server_reply<SyncResponse>(reply(200, R"({"results":[{"client_sale_id":"a"}]})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "bad_response");
  EXPECT_TRUE(bad.error().message.starts_with("Server javobi tushunarsiz: missing field `status` at line 1"))
      << bad.error().message;
}

}  // namespace
}  // namespace pelvarok
