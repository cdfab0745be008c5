/*
 * Feeds JSON request text through a real shell::Channel into dispatch_command and checks the
 * answers gathered in an AnswerBox. Unknown names, unreadable arguments and an empty state
 * registry must give an exact envelope, while valid calls are checked only for the shape of their
 * answer, since their bodies may succeed or fail. Most cases go through call_once, which builds a
 * channel and a box for one request; the concurrency test keeps one channel and one box for
 * twenty. The table test bypasses the channel and asks find_command directly. The registry from
 * managed() is shared by the argument cases and the concurrency test.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fiscal/printer_backend.hpp"
#include "keyring/secret_store.hpp"
#include "shell/channel.hpp"
#include "support/answer_box.hpp"
#include "support/command_harness.hpp"
#include "support/memory_secret_store.hpp"

namespace pelvarok::commands {
namespace {

using nlohmann::json;
using testing::AnswerBox;
using testing::kWholeAnswers;

// Sends one request through the real channel and returns its one answer.
json call_once(shell::StateRegistry& states, const std::string& cmd, const json& args) {
  // The lambda holds the registry by reference, so the caller's registry must outlive this call. A
  // static, a harness and a local registry in the tests below all do.
  shell::Channel channel([&](shell::CommandCall& call) { return dispatch_command(call, CommandEnv{&states, nullptr}); },
                         kWholeAnswers);
  AnswerBox box;
  // The arguments are wrapped as given, with no check of their shape, so a case can send an array
  // such as [1,2] where an object is usual.
  channel.handle(json{{"cmd", cmd}, {"args", args}}.dump(), box.sink());
  // EXPECT is used because gtest's ASSERT macros return without a value and so fit only void
  // functions. The run therefore goes on after a timeout, and the last line has to cope with an
  // empty box.
  EXPECT_TRUE(box.wait_for(1)) << cmd << " was never answered";
  // The wait above ends at the first answer. Counting straight away could miss a second one sent
  // just behind it, so the pause gives a duplicate time to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(box.count(), 1u) << cmd << " was answered more than once";
  // With no answer this returns a null json instead of indexing an empty list, so the caller's own
  // comparison fails with a readable message.
  return box.count() > 0 ? box.answers()[0] : json();
}

// A state with a secret store in memory and no store file: the bodies that
// exist answer before they would reach the store.
shell::StateRegistry& managed() {
  // Function-local statics: the registry is built on the first call and lives until the process
  // ends, so a reference to it stays valid in every test.
  static shell::StateRegistry states;
  // Initialising a static is what makes manage run once, however many cases call this function.
  // Its result is not checked, and the cast to void only keeps the compiler from warning about an
  // unused variable.
  static const bool once = states.manage(std::make_shared<AppState>(
      std::make_unique<MemorySecretStore>(), std::make_unique<CupsPrinterBackend>(), sqlite::Connection{},
      std::nullopt, initial_update_status("")));
  (void)once;
  return states;
}

struct DispatchCase {
  // Becomes the last part of the gtest name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* label;
  // Sent byte for byte. The name with a trailing blank therefore shows up in its expected error
  // with two spaces before "not found".
  const char* cmd;
  const char* args;
  const char* envelope;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersWithTheExactText) {
  const auto& c = GetParam();
  // Both sides are compared as parsed JSON: key order and spacing in the envelope do not matter,
  // but the error text must match to the character.
  EXPECT_EQ(call_once(managed(), c.cmd, json::parse(c.args)), json::parse(c.envelope));
}

// The unknown names include lengths just outside the real ones: 7 bytes against the shortest, 8
// (sync_now), and 28 against the longest, 27 (device_browser_login_cancel). In status_is_a_number
// both arguments are wrong, yet only `status` is reported, so the first bad argument ends the
// reading. 9223372036854775808 is 2^63, one more than an i64 holds. An array as the whole payload
// is reported as a missing key, not as a wrong type.
INSTANTIATE_TEST_SUITE_P(
    NamesAndArguments, Dispatch,
    ::testing::Values(
        DispatchCase{"capital_first_letter", "Desktop_status", "{}",
                     R"({"ok":false,"error":"Command Desktop_status not found"})"},
        DispatchCase{"trailing_blank", "desktop_status ", "{}",
                     R"({"ok":false,"error":"Command desktop_status  not found"})"},
        DispatchCase{"seven_bytes", "sync_no", "{}", R"({"ok":false,"error":"Command sync_no not found"})"},
        DispatchCase{"twenty_eight_bytes", "device_browser_login_cancel_", "{}",
                     R"({"ok":false,"error":"Command device_browser_login_cancel_ not found"})"},
        DispatchCase{"prefix_only", "fiscal_settings", "{}",
                     R"({"ok":false,"error":"Command fiscal_settings not found"})"},
        DispatchCase{"record_missing_sync", "journal_record_sale", "{}",
                     R"({"ok":false,"error":"invalid args `input` for command `journal_record_sale`: command journal_record_sale missing required key input"})"},
        DispatchCase{"status_is_a_number", "fiscal_list", R"({"status":5,"limit":"x"})",
                     R"({"ok":false,"error":"invalid args `status` for command `fiscal_list`: invalid type: integer `5`, expected a string"})"},
        DispatchCase{"limit_is_a_fraction", "journal_list", R"({"limit":2.5})",
                     R"({"ok":false,"error":"invalid args `limit` for command `journal_list`: invalid type: floating point `2.5`, expected i64"})"},
        DispatchCase{"limit_beyond_i64", "journal_list", R"({"limit":9223372036854775808})",
                     R"({"ok":false,"error":"invalid args `limit` for command `journal_list`: invalid value: integer `9223372036854775808`, expected i64"})"},
        DispatchCase{"flag_missing_async", "print_document", R"({"doc":{"lines":[]}})",
                     R"({"ok":false,"error":"invalid args `cash_sale` for command `print_document`: command print_document missing required key cash_sale"})"},
        DispatchCase{"camel_case_key_is_absent", "print_document", R"({"doc":{"lines":[]},"cashSale":true})",
                     R"({"ok":false,"error":"invalid args `cash_sale` for command `print_document`: command print_document missing required key cash_sale"})"},
        DispatchCase{"flag_is_text", "fiscal_z", R"({"open":"yes"})",
                     R"({"ok":false,"error":"invalid args `open` for command `fiscal_z`: invalid type: string \"yes\", expected a boolean"})"},
        DispatchCase{"pair_without_name", "device_pair", R"({"base_url":"https://a.uz","code":"123"})",
                     R"({"ok":false,"error":"invalid args `name` for command `device_pair`: command device_pair missing required key name"})"},
        DispatchCase{"header_pair_of_one", "api_fetch", R"({"method":"GET","path":"/api/v1/me","headers":[["accept"]]})",
                     R"({"ok":false,"error":"invalid args `headers` for command `api_fetch`: invalid length 1, expected a tuple of size 2"})"},
        DispatchCase{"record_is_null", "catalog_snapshot_current", R"({"scope":null})",
                     R"({"ok":false,"error":"invalid args `scope` for command `catalog_snapshot_current`: invalid type: null, expected struct SnapshotScope"})"},
        DispatchCase{"payload_not_an_object", "fiscal_retry", R"([1,2])",
                     R"({"ok":false,"error":"invalid args `doc_key` for command `fiscal_retry`: command fiscal_retry missing required key doc_key"})"}),
    [](const auto& p) { return std::string(p.param.label); });

// Every command with valid arguments reaches its body and is answered once:
// with a result, or with an error object (never a plain text, never
// not_implemented). The store is a real file; nothing is paired, so no body
// reaches beyond this computer.
struct ValidCall {
  const char* cmd;
  const char* args;
};
class EveryCommand : public ::testing::TestWithParam<ValidCall> {};
TEST_P(EveryCommand, IsFoundReadsItsArgumentsAndAnswersOnce) {
  // Declared before the call because call_once works on the harness's registry by reference.
  testing::CommandHarness harness;
  const json answer = call_once(harness.states(), GetParam().cmd, json::parse(GetParam().args));
  // A request that was never answered arrives here as null, which contains no key, so the test
  // stops before reading further.
  ASSERT_TRUE(answer.contains("ok")) << answer;
  if (answer["ok"] == false) {
    // The dispatcher's own refusals (unknown name, bad argument, no state) are plain text. An
    // error object therefore shows that the arguments were read and the body itself answered.
    ASSERT_TRUE(answer["error"].is_object()) << answer;
    EXPECT_TRUE(answer["error"]["code"].is_string()) << answer;
    EXPECT_TRUE(answer["error"]["message"].is_string()) << answer;
    EXPECT_NE(answer["error"]["code"], "not_implemented") << answer;
  }
}
// Thirty-six rows for thirty-four commands: journal_list and device_browser_login come twice, with
// an optional argument left out and given as null. Some rows pin leniency: an unknown key is
// ignored (cached_me), an empty array serves where no arguments are needed (offline_catalog), and
// a scope may be written as an array of its fields.
INSTANTIATE_TEST_SUITE_P(
    AllThirtyFour, EveryCommand,
    ::testing::Values(
        ValidCall{"desktop_status", "{}"}, ValidCall{"journal_counts", "{}"},
        ValidCall{"journal_list", "{}"}, ValidCall{"journal_list", R"({"status":null,"limit":20})"},
        ValidCall{"journal_record_sale", R"({"input":{"client_sale_id":"6f1c2a9e-0d1b-4c8e-9a55-3f2b1c0d9e8a","expected_total_amount":1000,"lines":[],"payments":[]}})"},
        ValidCall{"catalog_snapshot_current", R"({"scope":["t1","b1"]})"},
        ValidCall{"catalog_snapshot_replace", R"({"input":{"tenant_id":"t","branch_id":"b","catalog_version":null,"items":[]}})"}, ValidCall{"offline_catalog", "[]"},
        ValidCall{"cached_me", R"({"extra":1})"}, ValidCall{"device_browser_login_cancel", "{}"},
        ValidCall{"update_status", "{}"}, ValidCall{"update_open_download_page", "{}"},
        ValidCall{"printer_settings_save", R"({"settings":{"printer":null,"width_mm":58,"cut":true,"open_drawer":false,"auto_print":false}})"}, ValidCall{"fiscal_settings_get", "{}"},
        ValidCall{"fiscal_settings_save", R"({"settings":{"enabled":false,"base_url":"http://127.0.0.1:3449","factory_id":null,"terminal_id":null}})"}, ValidCall{"fiscal_receipt", R"({"doc_key":"sale:1"})"},
        ValidCall{"fiscal_list", R"({"status":"failed","limit":50})"}, ValidCall{"sync_now", "{}"},
        ValidCall{"device_pair", R"({"base_url":"http://127.0.0.1:9","code":"1","name":"Kassa"})"},
        ValidCall{"device_sign_in", R"({"email":"a@b.uz","password":"x"})"},
        ValidCall{"device_browser_login", "{}"}, ValidCall{"device_browser_login", R"({"base_url":null})"},
        ValidCall{"device_sign_out", "{}"}, ValidCall{"device_unpair", "{}"},
        ValidCall{"api_fetch", R"({"method":"GET","path":"/api/v1/me","body":null,"headers":[["accept","*/*"]]})"},
        ValidCall{"update_check", "{}"}, ValidCall{"update_install", "{}"}, ValidCall{"printers_list", "{}"},
        ValidCall{"print_document", R"({"doc":{"lines":[]},"cash_sale":false})"}, ValidCall{"print_test", "{}"},
        ValidCall{"fiscal_status", R"({"now_local":"2026-01-02 03:04:05"})"},
        ValidCall{"fiscal_register", R"({"input":{"operation":"sale","time":"2026-01-02 03:04:05","lines":[],"cash_amount":0,"card_amount":0}})"}, ValidCall{"fiscal_retry", R"({"doc_key":"sale:1"})"},
        ValidCall{"fiscal_z", R"({"open":true})"}, ValidCall{"page_state_read", R"({"key":"k"})"},
        ValidCall{"page_state_write", R"({"key":"k","value":null})"}));

TEST(DispatchTable, HoldsThirtyFourCommandsFourteenOfThemOnTheMainThread) {
  // The lookups below notice a removed or renamed command. Only this count notices an added one,
  // which also needs a row in the list of valid calls.
  EXPECT_EQ(command_count(), 34u);
  int sync = 0;
  int async = 0;
  for (const char* name :
       {"desktop_status", "journal_counts", "journal_list", "journal_record_sale", "catalog_snapshot_current",
        "catalog_snapshot_replace", "offline_catalog", "cached_me", "device_browser_login_cancel", "update_status",
        "update_open_download_page", "printer_settings_save", "fiscal_settings_get", "fiscal_settings_save",
        "fiscal_receipt", "fiscal_list", "sync_now", "device_pair", "device_sign_in", "device_browser_login",
        "device_sign_out", "device_unpair", "api_fetch", "update_check", "update_install", "printers_list",
        "print_document", "print_test", "fiscal_status", "fiscal_register", "fiscal_retry", "fiscal_z",
        "page_state_read", "page_state_write"}) {
    const CommandSpec* entry = find_command(name);
    // Leaves the test on a missing name, which protects the dereference below and the unchecked
    // find_command calls at the end.
    ASSERT_NE(entry, nullptr) << name;
    (entry->mode == CommandMode::kSync ? sync : async)++;
  }
  // Every mode other than kSync is counted as asynchronous, so the two totals add up to the 34
  // names. Moving one command between modes changes both.
  EXPECT_EQ(sync, 14);
  EXPECT_EQ(async, 20);
  // The catalog's read grows with the shop, and a sale's write waits for the
  // disk: neither may hold the window still.
  EXPECT_EQ(find_command("offline_catalog")->mode, CommandMode::kAsync);
  EXPECT_EQ(find_command("journal_record_sale")->mode, CommandMode::kAsync);
  EXPECT_EQ(find_command("page_state_write")->mode, CommandMode::kAsync);
}

// Without a registered state both modes refuse with the same text, the
// asynchronous one from its task.
class WithoutState : public ::testing::TestWithParam<const char*> {};
TEST_P(WithoutState, RefusesWithTheStateText) {
  // Nothing is ever managed here, so the lookup of the state has to fail.
  shell::StateRegistry empty;
  const std::string cmd = GetParam();
  // The refusal names the command that was called; for sync_now the text reads "on command
  // `sync_now`".
  EXPECT_EQ(call_once(empty, cmd, json::object()),
            json({{"ok", false},
                  {"error", "state not managed for field `state` on command `" + cmd +
                                "`. You must call `.manage()` before using this command"}}));
}
INSTANTIATE_TEST_SUITE_P(BothModes, WithoutState, ::testing::Values("desktop_status", "sync_now"));

TEST(AsyncCommands, ManyRunAtOnceWithoutWaitingForEachOther) {
  // Twenty asynchronous calls in flight together all get their answer: the
  // runtime does not cap them at a small fixed number of workers.
  shell::Channel channel(
      [&](shell::CommandCall& call) { return dispatch_command(call, CommandEnv{&managed(), nullptr}); },
      kWholeAnswers);
  AnswerBox box;
  // Without `method` each call is refused while its arguments are read, so the test needs neither
  // a network nor a pairing.
  for (int i = 0; i < 20; ++i) channel.handle(R"({"cmd":"api_fetch","args":{}})", box.sink());
  ASSERT_TRUE(box.wait_for(20));
  // One box collects all the answers in whatever order they arrive. The requests are identical, so
  // each answer can be held to the same text without matching it to its request.
  for (const auto& answer : box.answers()) {
    EXPECT_EQ(answer["error"],
              "invalid args `method` for command `api_fetch`: command api_fetch missing required key method");
  }
}

}  // namespace
}  // namespace pelvarok::commands
