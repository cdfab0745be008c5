/*
 * Checks how the fiscal client turns the module's HTTP replies into values or errors, using a fake
 * module on a local port. Most tests script one endpoint's reply, build a client on the fake's
 * address, make the call and compare the result, and some also read the fake's request log. They
 * go from the bare request function, through the rules of the HTTP agent, to the single operations
 * and the records these read. Tables of named cases drive the parameterized suites, so a new reply
 * shape usually needs just one more row.
 */
#include "fiscal/fiscal_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes/fake_fiscal_module.hpp"

namespace pelvarok {
namespace {

using testing::FakeFiscalModule;
using testing::FakeReply;
using testing::kFakeFactoryId;
using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kUnavailable(kFiscalUnavailableMessage);
// Prefix of errors with code fiscal_error that carry the module's own detail. Tests compare the
// whole text, so any change in trimming, cutting or key choice shows up.
std::string module_error(const std::string& detail) { return "Fiskal modul xatosi: " + detail; }
// Prefix for a successful reply whose content does not fit the expected record; the code is
// fiscal_error here too.
std::string unreadable(const std::string& detail) { return "Fiskal servis javobi tushunarsiz: " + detail; }

// Repeats whole strings, so a character of several bytes stays intact; zero times gives an empty
// string.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Works on its own copy of the reply, which lets a table row wrap a freshly built one in place.
FakeReply with_cut(FakeReply reply, FakeReply::Cut cut) {
  reply.cut = cut;
  return reply;
}

// ---- the request core: how a reply becomes an error ----

struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters and digits.
  std::string name;
  FakeReply reply;
  std::string code;
  // The complete message including its prefix, not a fragment.
  std::string message;
};

class FiscalRequestErrors : public ::testing::TestWithParam<ErrorCase> {};

// Goes through fiscal_request directly, so what is checked is the error mapping shared by the
// operations, before any of them reads a record.
TEST_P(FiscalRequestErrors, ReplyBecomesTheExpectedError) {
  FakeFiscalModule module;
  module.script(testing::kEpList, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  auto result = fiscal_request(client, FiscalMethod::Get, "/FiscalDrive/List", std::nullopt);
  // The streamed text is evaluated only when the assertion fails, which is exactly when the result
  // holds a value to dump.
  ASSERT_FALSE(result.ok()) << result->dump();
  EXPECT_EQ(result.error().code, GetParam().code);
  EXPECT_EQ(result.error().message, GetParam().message);
  EXPECT_FALSE(result.error().details.has_value());
  EXPECT_EQ(module.count(testing::kEpList), 1u);  // never retried, never redirected
}

// The target is on the same module, so a client that followed it would send a second request. The
// body is empty, which leaves the status, 302, as the detail.
FakeReply redirect() {
  FakeReply r = FakeReply::text(302, "");
  r.headers.push_back({"Location", "/FiscalDrive/List?again=1"});
  return r;
}

// 1000 characters but 2000 bytes in UTF-8, so a cut at 300 bytes would give 150 characters and
// fail the case that expects 300.
const std::string kCyrillic1000 = repeat("ж", 1000);
const std::string kLatin1000 = repeat("abcdefghij", 100);

// The detail is the text under a message key, else the trimmed body, else the status number. Keys
// match by exact case, and "Message" wins over "error" whatever their order in the object. Two bad
// bytes become two replacement characters. The literal "DRIVE\xff\xfe" "ERR" is split because a
// hex escape would otherwise take the E as another digit. A connection closed before the headers
// is fiscal_unavailable, while one cut inside an error body still has its status and stays a
// fiscal_error.
INSTANTIATE_TEST_SUITE_P(
    StatusAndBody, FiscalRequestErrors,
    ::testing::Values(
        ErrorCase{"MessageKey", FakeReply::json(500, {{"Message", "FISCAL_DRIVE_LOCKED"}}), "fiscal_error",
                  module_error("FISCAL_DRIVE_LOCKED")},
        ErrorCase{"LowerMessageKey", FakeReply::json(400, {{"message", "receipt is invalid"}}), "fiscal_error",
                  module_error("receipt is invalid")},
        ErrorCase{"ErrorKey", FakeReply::json(400, {{"error", "bad items"}}), "fiscal_error",
                  module_error("bad items")},
        ErrorCase{"MessageBeatsErrorKey", FakeReply::json(500, {{"error", "second"}, {"Message", "first"}}),
                  "fiscal_error", module_error("first")},
        // A present key with a value that is not text stops the search: the trimmed body is the detail.
        ErrorCase{"NumberUnderMessageFallsBackToBody",
                  FakeReply::text(500, "  {\"Message\": 42, \"message\": \"not me\"}\n"), "fiscal_error",
                  module_error("{\"Message\": 42, \"message\": \"not me\"}")},
        ErrorCase{"NullUnderMessageFallsBackToBody", FakeReply::text(500, "{\"Message\":null}"), "fiscal_error",
                  module_error("{\"Message\":null}")},
        ErrorCase{"EmptyMessageGivesStatus", FakeReply::json(500, {{"Message", ""}}), "fiscal_error",
                  module_error("500")},
        ErrorCase{"CapitalKeyOnlyMatchesExactly", FakeReply::text(500, "{\"MESSAGE\":\"x\"}"), "fiscal_error",
                  module_error("{\"MESSAGE\":\"x\"}")},
        ErrorCase{"ArrayBodyIsText", FakeReply::text(404, "[\"Message\"]"), "fiscal_error",
                  module_error("[\"Message\"]")},
        ErrorCase{"PlainTextCutTo300Chars", FakeReply::text(400, kLatin1000), "fiscal_error",
                  module_error(kLatin1000.substr(0, 300))},
        ErrorCase{"CutCountsCharactersNotBytes", FakeReply::text(400, kCyrillic1000), "fiscal_error",
                  module_error(repeat("ж", 300))},
        ErrorCase{"Empty503GivesStatus", FakeReply::text(503, ""), "fiscal_error", module_error("503")},
        ErrorCase{"WhitespaceOnlyGivesStatus", FakeReply::text(503, " \r\n\t "), "fiscal_error",
                  module_error("503")},
        ErrorCase{"InvalidUtf8IsReplaced", FakeReply::text(500, "DRIVE\xff\xfe" "ERR"), "fiscal_error",
                  module_error("DRIVE\xEF\xBF\xBD\xEF\xBF\xBD" "ERR")},
        ErrorCase{"RedirectIsNotFollowed", redirect(), "fiscal_error", module_error("302")},
        ErrorCase{"CloseBeforeHeaders",
                  with_cut(FakeReply::json(200, json::array()), FakeReply::Cut::BeforeHeaders), "fiscal_unavailable",
                  kUnavailable},
        ErrorCase{"ErrorBodyCutMidwayCountsAsEmpty",
                  with_cut(FakeReply::json(500, {{"Message", "LONG_ENOUGH_TO_CUT"}}), FakeReply::Cut::MidBody),
                  "fiscal_error", module_error("500")}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- the request core: what a 2xx reply gives ----

struct SuccessCase {
  std::string name;
  FakeReply reply;
  // Null stands for a body that is blank, cut short or too large.
  json expected;
};

class FiscalRequestSuccess : public ::testing::TestWithParam<SuccessCase> {};

// Comparing JSON values rather than text makes spacing and key order in the reply irrelevant,
// while null, a string and an object stay distinct.
TEST_P(FiscalRequestSuccess, ReplyBecomesTheExpectedValue) {
  FakeFiscalModule module;
  module.script(testing::kEpList, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  auto result = fiscal_request(client, FiscalMethod::Get, "/FiscalDrive/List", std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(*result, GetParam().expected);
}

FakeReply oversized() {
  FakeReply r = FakeReply::text(200, "");
  // One byte over the limit, the smallest size that must be refused.
  r.oversized_bytes = kFiscalMaxReplyBytes + 1;
  return r;
}

// The body is a plain success, so the outcome depends on the delay alone: 300 ms is still in time,
// while 60 s outlasts a 400 ms limit.
FakeReply delayed(std::chrono::milliseconds delay) {
  FakeReply r = FakeReply::json(200, {{"ok", true}});
  r.delay = delay;
  return r;
}

// A 2xx status makes the call succeed even when its body is lost: cut or oversized content gives
// null, not an error, so the operations must cope with null themselves. Text that is not JSON
// becomes a string with its spaces kept, " ok \n" for example, but a body of whitespace alone is
// null.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FiscalRequestSuccess,
    ::testing::Values(SuccessCase{"Object", FakeReply::json(200, {{"A", 1}}), json{{"A", 1}}},
                      SuccessCase{"WhitespaceIsNull", FakeReply::text(200, " \n\t "), json(nullptr)},
                      SuccessCase{"EmptyIsNull", FakeReply::text(200, ""), json(nullptr)},
                      SuccessCase{"PlainWordIsStringUntrimmed", FakeReply::text(200, " ok \n"), json(" ok \n")},
                      SuccessCase{"JsonString", FakeReply::json_string(200, "abc"), json("abc")},
                      SuccessCase{"OtherSuccessStatus", FakeReply::json(201, {{"A", 2}}), json{{"A", 2}}},
                      SuccessCase{"BodyCutMidwayIsNull",
                                  with_cut(FakeReply::json(200, {{"TXID", "0123456789abcdef"}}),
                                           FakeReply::Cut::MidBody),
                                  json(nullptr)},
                      SuccessCase{"OversizedBodyIsNull", oversized(), json(nullptr)},
                      SuccessCase{"SlowButInTime", delayed(300ms), json{{"ok", true}}}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- the HTTP agent's own rules ----

TEST(FiscalClientAgent, WholeRequestTimeoutGivesUnavailable) {
  FakeFiscalModule module;
  module.script(testing::kEpList, delayed(60s));  // held far beyond the limit: only the limit ends it
  // A client as new_fiscal_client makes it, with a whole-request limit the test can wait out.
  FiscalClient client(module.base_url(), FiscalTimeouts{3000ms, 400ms});
  // Taken just before the call, so the time to start the fake and build the client does not count.
  auto started = std::chrono::steady_clock::now();
  auto result = list_drives(client);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "fiscal_unavailable");
  EXPECT_EQ(result.error().message, kUnavailable);
  // Leaves the 400 ms limit ample slack on a busy machine, yet stays below the 3000 ms of the
  // other timeout and far below the 60 s delay, so neither of those can be what ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

// Runs four operations against a port nobody listens on, two of them GET and two POST, to show
// that a refused connection gives the same code and message in each.
TEST(FiscalClientAgent, ModuleNotRunningIsUnavailableWhateverThePort) {
  int port = 0;
  {
    // The inner scope destroys the fake and so closes its socket; only the port number outlives
    // it.
    FakeFiscalModule closed;  // learn a free port, then stop listening on it
    port = closed.port();
  }
  auto client = new_fiscal_client("http://127.0.0.1:" + std::to_string(port));
  auto drives = list_drives(client);
  auto info = get_drive_info(client, kFakeFactoryId);
  auto z = close_z_report(client, kFakeFactoryId);
  auto sync = post_full_receipts_sync(client, kFakeFactoryId);
  // The four results have different value types but share the error type, so the loop goes over
  // pointers to their errors. The results must stay alive until it ends.
  for (const OfflineError* e : {&drives.error(), &info.error(), &z.error(), &sync.error()}) {
    EXPECT_EQ(e->code, "fiscal_unavailable");
    EXPECT_EQ(e->message, kUnavailable);
  }
}

// Building a client from a bad address reports nothing; the failure comes with the first call, as
// the same error a stopped module gives. An address without a scheme counts as bad, even with a
// valid host and port.
TEST(FiscalClientAgent, AddressThatIsNotHttpIsUnavailable) {
  for (std::string bad : {"", "file:///etc", "127.0.0.1:3449", "ftp://127.0.0.1:3449"}) {
    auto client = new_fiscal_client(bad);
    auto drives = list_drives(client);
    ASSERT_FALSE(drives.ok()) << bad;
    EXPECT_EQ(drives.error().code, "fiscal_unavailable") << bad;
    EXPECT_EQ(drives.error().message, kUnavailable) << bad;
  }
}

TEST(FiscalClientAgent, TrailingSlashesAreDroppedAndProxySettingsIgnored) {
  FakeFiscalModule module;
  // A proxy that does not exist: a client that used it would fail.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // Built while the proxy variables are set, so it would pick them up whether it read them at
  // construction or at the request.
  auto client = new_fiscal_client(module.base_url() + "///");
  EXPECT_EQ(client.base_url(), module.base_url());
  auto drives = list_drives(client);
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  // Checked after the variables are unset: a failed ASSERT leaves the test at once and would
  // otherwise pass them on to later tests in the same process.
  ASSERT_TRUE(drives.ok()) << drives.error().display();
  auto log = module.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/FiscalDrive/List");
  // at() throws if the header is absent, which fails the test as well.
  EXPECT_TRUE(log[0].headers.at("user-agent").starts_with("curl/"));
  EXPECT_EQ(log[0].body, "");
}

// Compares the two kinds of POST byte for byte: one without a body and one with JSON.
TEST(FiscalClientAgent, PostsCompactJsonOrNothingAfterTheHeaders) {
  FakeFiscalModule module;
  // Gives the fake an open report, so that the close below has something to close and succeeds.
  module.set_z_report_open(true);
  auto client = new_fiscal_client(module.base_url());
  ASSERT_TRUE(close_z_report(client, kFakeFactoryId).ok());
  ASSERT_TRUE(post_full_receipts_sync(client, kFakeFactoryId).ok());
  auto log = module.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, std::string("/FiscalDrive/ZReport/Close/") + std::string(kFakeFactoryId));
  // A POST without a body still announces its length as 0, and it carries no content type, since
  // there is no content to describe.
  EXPECT_EQ(log[0].headers.at("content-length"), "0");
  EXPECT_FALSE(log[0].headers.contains("content-type"));
  EXPECT_EQ(log[1].path, std::string("/DataBase/Files/Sync/FullReceipts/") + std::string(kFakeFactoryId));
  // The exact text, without spaces, as compact serialization writes it.
  EXPECT_EQ(log[1].body, "{\"ItemsCount\":32}");
  EXPECT_EQ(log[1].headers.at("content-type"), "application/json");
}

TEST(FiscalClientAgent, FactoryIdIsPercentEncodedInThePath) {
  FakeFiscalModule module;
  auto client = new_fiscal_client(module.base_url());
  // Holds the characters that could change the request's target: dots and a slash that climb to
  // another path, "?" and "#" that would end the path, and a space.
  auto info = get_drive_info(client, "../List?x=1#y z");
  ASSERT_FALSE(info.ok());
  // The module's own refusal shows that the request reached the info endpoint with an unknown id
  // and was not answered by the drive list.
  EXPECT_EQ(info.error().message, module_error("FISCAL_DRIVE_NOT_FOUND"));
  auto log = module.requests();
  ASSERT_EQ(log.size(), 1u);
  // The dots are encoded as well, though a URL allows them bare; otherwise ".." could be folded
  // away and the request would land on /FiscalDrive/List. Letters and digits stay as they are.
  EXPECT_EQ(log[0].path, "/FiscalDrive/Info/%2E%2E%2FList%3Fx%3D1%23y%20z");
}

// ---- the single operations ----

struct TxidCase {
  std::string name;
  FakeReply reply;
  std::optional<std::string> txid;  // none: "Fiskal servis TXID qaytarmadi"
};

// Covers both shapes in which an id can arrive, an object with a TXID member or a bare string, and
// the replies that hold no usable id.
class GetTxidReplies : public ::testing::TestWithParam<TxidCase> {};

TEST_P(GetTxidReplies, ReplyGivesTheTxidOrTheRefusal) {
  FakeFiscalModule module;
  module.script(testing::kEpGetTxid, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  // The receipt can be empty because the scripted reply does not depend on it.
  auto txid = get_txid(client, kFakeFactoryId, json{{"Items", json::array()}});
  if (GetParam().txid) {
    ASSERT_TRUE(txid.ok()) << txid.error().display();
    EXPECT_EQ(*txid, *GetParam().txid);
  } else {
    ASSERT_FALSE(txid.ok());
    EXPECT_EQ(txid.error().code, "fiscal_error");
    // A 2xx reply without an id is a failure with this one message, whatever shape the reply had.
    EXPECT_EQ(txid.error().message, "Fiskal servis TXID qaytarmadi");
  }
}

// An id inside an object is taken as it is, spaces included, while quotes are stripped from both
// ends of a bare one. The body ""7f3a9c" is not valid JSON, so it arrives as raw text and loses
// two quotes in front and one behind. Three quotes strip down to nothing and are refused. The body
// 42 is refused because it parses as a number and not as text, and the key must be spelled TXID in
// capitals.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetTxidReplies,
    ::testing::Values(TxidCase{"Object", FakeReply::json(200, {{"TXID", " a-b "}}), " a-b "},
                      TxidCase{"PlainText", FakeReply::text(200, "7f3a9c"), "7f3a9c"},
                      TxidCase{"JsonString", FakeReply::json_string(200, "7f3a9c"), "7f3a9c"},
                      TxidCase{"QuotesStrippedBothEnds", FakeReply::text(200, "\"\"7f3a9c\""), "7f3a9c"},
                      TxidCase{"EmptyTxid", FakeReply::json(200, {{"TXID", ""}}), std::nullopt},
                      TxidCase{"TxidNotText", FakeReply::json(200, {{"TXID", 12}}), std::nullopt},
                      TxidCase{"LowerCaseKey", FakeReply::json(200, {{"txid", "abc"}}), std::nullopt},
                      TxidCase{"OnlyQuotes", FakeReply::text(200, "\"\"\""), std::nullopt},
                      TxidCase{"EmptyBody", FakeReply::text(200, ""), std::nullopt},
                      TxidCase{"Number", FakeReply::text(200, "42"), std::nullopt},
                      TxidCase{"Array", FakeReply::json(200, json::array({"abc"})), std::nullopt}),
    [](const auto& case_info) { return case_info.param.name; });

struct CountCase {
  std::string name;
  FakeReply reply;
  // Zero stands both for a missing count and for one that cannot be used.
  std::int64_t count;
};

class FullReceiptsReplies : public ::testing::TestWithParam<CountCase> {};

// The call has to succeed in every row: once the status is 2xx, odd content lowers the count to 0
// instead of failing the sync.
TEST_P(FullReceiptsReplies, OnlyAnIntegerInRangeCounts) {
  FakeFiscalModule module;
  module.script(testing::kEpFullSync, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  auto n = post_full_receipts_sync(client, kFakeFactoryId);
  ASSERT_TRUE(n.ok()) << n.error().display();
  EXPECT_EQ(*n, GetParam().count);
}

// The value must be a JSON integer that fits a signed 64-bit number. 9223372036854775807 is the
// largest and passes; one more gives 0 instead of wrapping to a negative. 3.0 counts as a fraction
// although its value is whole, "7" is text, and -3 passes because the sign is not checked.
INSTANTIATE_TEST_SUITE_P(
    Replies, FullReceiptsReplies,
    ::testing::Values(CountCase{"Integer", FakeReply::json(200, {{"SuccessfulsCount", 7}}), 7},
                      CountCase{"Negative", FakeReply::text(200, "{\"SuccessfulsCount\":-3}"), -3},
                      CountCase{"Fraction", FakeReply::text(200, "{\"SuccessfulsCount\":3.0}"), 0},
                      CountCase{"Text", FakeReply::json(200, {{"SuccessfulsCount", "7"}}), 0},
                      CountCase{"AboveI64", FakeReply::text(200, "{\"SuccessfulsCount\":9223372036854775808}"), 0},
                      CountCase{"MaxI64", FakeReply::text(200, "{\"SuccessfulsCount\":9223372036854775807}"),
                                INT64_MAX},
                      CountCase{"Absent", FakeReply::json(200, json::object()), 0},
                      CountCase{"Empty", FakeReply::text(200, ""), 0},
                      CountCase{"NotObject", FakeReply::json(200, json::array({7})), 0}),
    [](const auto& case_info) { return case_info.param.name; });

// The leniency covers content alone; an error status still reaches the caller with the module's
// message.
TEST(FullReceiptsSync, ModuleErrorStillFails) {
  FakeFiscalModule module;
  module.script(testing::kEpFullSync, FakeReply::json(500, {{"Message", "DB_BUSY"}}));
  auto client = new_fiscal_client(module.base_url());
  auto n = post_full_receipts_sync(client, kFakeFactoryId);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().code, "fiscal_error");
  EXPECT_EQ(n.error().message, module_error("DB_BUSY"));
}

struct ZCase {
  std::string name;
  FakeReply reply;
  // Speaks of opening only; closing with the same reply must fail in every row.
  bool open_succeeds;
};

class ZReportOpenReplies : public ::testing::TestWithParam<ZCase> {};

// Both endpoints get the same reply, so a different outcome can come only from how the client
// treats opening and closing.
TEST_P(ZReportOpenReplies, AlreadyOpenCountsAsSuccessOnlyWhenItSaysSo) {
  FakeFiscalModule module;
  module.script(testing::kEpZOpen, GetParam().reply);
  module.script(testing::kEpZClose, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  auto opened = open_z_report(client, kFakeFactoryId);
  EXPECT_EQ(opened.ok(), GetParam().open_succeeds);
  if (!opened.ok()) {
    EXPECT_EQ(opened.error().code, "fiscal_error");
    EXPECT_TRUE(opened.error().message.starts_with("Fiskal modul xatosi: "));
  }
  // Closing has no such leniency.
  auto closed = close_z_report(client, kFakeFactoryId);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, "fiscal_error");
  EXPECT_TRUE(closed.error().message.starts_with("Fiskal modul xatosi: "));
}

// Success depends on the wording and not on the status: a 409 and a 500 both pass when the text
// says so in capitals. "ZREPORT_IS_NOT_OPENED" must fail although it contains "OPENED", so a plain
// search for that word would not do, and lower-case "already opened" fails too.
INSTANTIATE_TEST_SUITE_P(
    Replies, ZReportOpenReplies,
    ::testing::Values(ZCase{"AlreadyInsideLongerCode", FakeReply::json(500, {{"Message", "ZREPORT_IS_ALREADY_OPEN"}}),
                            true},
                      ZCase{"Opened", FakeReply::text(409, "Z report OPENED earlier"), true},
                      ZCase{"LowerCaseDoesNotCount", FakeReply::json(500, {{"Message", "already opened"}}), false},
                      ZCase{"NotOpenedIsAFailure", FakeReply::json(500, {{"Message", "ZREPORT_IS_NOT_OPENED"}}),
                            false},
                      ZCase{"OtherError", FakeReply::json(500, {{"Message", "FISCAL_DRIVE_LOCKED"}}), false}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(ZReportOpen, ModuleDownIsAFailureAndSuccessBodyIsIgnored) {
  FakeFiscalModule module;
  // Scripted for one use, so the first open gets this page and the second gets the closed
  // connection scripted next.
  module.script(testing::kEpZOpen, FakeReply::text(200, "<html>whatever</html>"), 1);
  module.script(testing::kEpZOpen, with_cut(FakeReply::text(200, ""), FakeReply::Cut::BeforeHeaders));
  auto client = new_fiscal_client(module.base_url());
  // Opening looks at the status alone; a body that is not even JSON does no harm.
  EXPECT_TRUE(open_z_report(client, kFakeFactoryId).ok());
  auto down = open_z_report(client, kFakeFactoryId);
  ASSERT_FALSE(down.ok());
  // The leniency for an already open report needs an answer from the module; a lost connection
  // gives none.
  EXPECT_EQ(down.error().code, "fiscal_unavailable");
}

// ---- the module's records as the client reads them ----

struct RecordCase {
  std::string name;
  // Also selects the client function the test calls.
  std::string_view endpoint;
  FakeReply reply;
  std::string error;  // empty: reads
};

class ModuleRecordReplies : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ModuleRecordReplies, ReplyReadsOrIsRefusedWithTheReadersMessage) {
  FakeFiscalModule module;
  module.script(GetParam().endpoint, GetParam().reply);
  auto client = new_fiscal_client(module.base_url());
  // Collects the error outside the branches, because each operation returns a result of its own
  // type that ends with its if statement.
  std::optional<OfflineError> err;
  const auto ep = GetParam().endpoint;
  if (ep == testing::kEpList) {
    if (auto r = list_drives(client); !r) err = r.error();
  } else if (ep == testing::kEpInfo) {
    if (auto r = get_drive_info(client, kFakeFactoryId); !r) err = r.error();
  } else if (ep == testing::kEpMemory) {
    if (auto r = get_memory_info(client, kFakeFactoryId); !r) err = r.error();
  } else {
    // Any endpoint not named above ends up here, so rows for a further operation need a branch of
    // their own.
    if (auto r = register_txid(client, kFakeFactoryId, "t1"); !r) err = r.error();
  }
  if (GetParam().error.empty()) {
    EXPECT_FALSE(err.has_value()) << err->display();
  } else {
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, "fiscal_error");
    // The reader's message follows the prefix word for word, so the rows fix its type names and
    // quoting as well.
    EXPECT_EQ(err->message, unreadable(GetParam().error));
  }
}

// A complete registration reply. The refusal rows each change one thing in it, so the expected
// message can have only that cause.
const json kRegisteredOk = {{"TerminalID", "UZ1"}, {"ReceiptSeq", 5}, {"DateTime", "20240501090000"},
                            {"FiscalSign", "123456789012"}, {"QRCodeURL", "https://q/1"}};

// Takes the record by value, so the shared constant stays whole for the other rows; a key that is
// absent is no error.
json without(json v, const std::string& key) {
  v.erase(key);
  return v;
}
// Adds the key or replaces its value, again on a copy. Combined with without() it renames a
// member, as the row with "terminalID" does.
json with(json v, const std::string& key, json value) {
  v[key] = std::move(value);
  return v;
}

// Reading is strict here, unlike the sync count: 3.0 and "15" are refused as sequence numbers
// rather than read as 0. One drive without FactoryID refuses the whole list, even with a good one
// before it. For drive info a missing flag is accepted but an explicit null is not. An empty body
// reaches the reader as null and is reported as such. Member names must match in case, so
// "terminalID" leaves TerminalID missing.
INSTANTIATE_TEST_SUITE_P(
    Replies, ModuleRecordReplies,
    ::testing::Values(
        RecordCase{"DriveListNotArray", testing::kEpList, FakeReply::json(200, json::object()),
                   "invalid type: map, expected a sequence"},
        RecordCase{"DriveWithoutFactoryId", testing::kEpList,
                   FakeReply::json(200, json::array({{{"FactoryID", "A"}}, {{"ReaderName", "R"}}})),
                   "missing field `FactoryID`"},
        RecordCase{"DriveElementNotObject", testing::kEpList, FakeReply::json(200, json::array({"A"})),
                   "invalid type: string \"A\", expected struct Drive"},
        RecordCase{"DriveInfoNullFlag", testing::kEpInfo, FakeReply::text(200, "{\"Locked\":null}"),
                   "invalid type: null, expected a boolean"},
        RecordCase{"DriveInfoEmptyObjectReads", testing::kEpInfo, FakeReply::json(200, json::object()), ""},
        RecordCase{"MemorySeqAsText", testing::kEpMemory, FakeReply::json(200, {{"ReceiptSeq", "15"}}),
                   "invalid type: string \"15\", expected i64"},
        RecordCase{"MemorySeqFraction", testing::kEpMemory, FakeReply::text(200, "{\"ReceiptSeq\":3.0}"),
                   "invalid type: floating point `3.0`, expected i64"},
        RecordCase{"MemorySeqTooLarge", testing::kEpMemory,
                   FakeReply::text(200, "{\"ReceiptSeq\":9223372036854775808}"),
                   "invalid value: integer `9223372036854775808`, expected i64"},
        RecordCase{"MemoryEmptyBodyIsNull", testing::kEpMemory, FakeReply::text(200, ""),
                   "invalid type: null, expected struct MemoryInfo"},
        RecordCase{"RegisteredOk", testing::kEpRegister, FakeReply::json(200, kRegisteredOk), ""},
        RecordCase{"RegisteredWithoutQr", testing::kEpRegister, FakeReply::json(200, without(kRegisteredOk, "QRCodeURL")),
                   "missing field `QRCodeURL`"},
        RecordCase{"RegisteredSeqAsText", testing::kEpRegister,
                   FakeReply::json(200, with(kRegisteredOk, "ReceiptSeq", "5")),
                   "invalid type: string \"5\", expected i64"},
        RecordCase{"RegisteredSmallInitial", testing::kEpRegister,
                   FakeReply::json(200, with(without(kRegisteredOk, "TerminalID"), "terminalID", "UZ1")),
                   "missing field `TerminalID`"}),
    [](const auto& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace pelvarok
