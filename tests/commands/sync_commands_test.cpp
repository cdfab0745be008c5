// The synchronous commands through the real channel and dispatcher, against
// a real store file: each call's exact answer (or rejection), what it leaves
// in the store, and how many wake messages it sends.

#include <gtest/gtest.h>

#include <functional>

#include "state/state_access.hpp"
#include "support/command_harness.hpp"
#include "support/grant_signer.hpp"
#include "support/json_match.hpp"
#include "support/sale_fixture.hpp"
#include "support/seed_sales.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// A till that can sell offline: a grant issued a minute ago and a snapshot of
// two items (Non, tracked with a quota of 5 pieces; Suv, plain), key held.
void make_selling(CommandHarness& h) {
  // One signer serves both halves of the setup: the grant is installed with it, and its key is
  // what the state is given at the end. A second GrantSigner for either half could leave the till
  // holding a key that does not belong to its grant.
  const GrantSigner signer;
  // The time is taken relative to now, so the grant is equally old on each run. A fixed time would
  // age with the calendar, and the selling cases would come to depend on the day they run.
  const OfflineGrant grant = sample_grant("grant-1", now_ms() - 60'000);
  {
    // The guard lives only inside these braces, so the store's lock is released before the key is
    // put in place and before the caller sends its first command.
    auto guard = h.state().store.lock();
    // The second flag is the only one in which the items differ, and the offline catalogue answers
    // it as track_stock. Non therefore comes back with quota_left 5000, which is its 5 pieces
    // counted in thousandths, while Suv comes back with null. The prices 5000 and 3000 return as
    // price_amount and are what the sale cases reckon with.
    install_grant_and_snapshot(guard.conn(), signer, grant,
                               {{"v-1", "Non", "", 5000, false, true, false},
                                {"v-plain", "Suv", "0,5 l", 3000, false, false, false}});
  }
  // Holding the key is a condition of its own, apart from the stored grant: cases that replace it
  // with nullopt leave grant and snapshot in the store, and still expect not_paired for a sale and
  // for the offline catalogue.
  h.state().grant_key.replace(signer.key());
}

// Builds the arguments for a sale of one Non, paid in one cash payment. The quantity is in
// thousandths, so 1000 at a price of 5000 makes a line total of 5000. The expected total is a
// separate parameter so that a case can disagree with the catalogue: 4000 is refused as
// total_changed, with expected_amount 4000 and actual_amount 5000.
std::string sale_json(const std::string& id, std::int64_t expected_total, std::int64_t paid) {
  // The id is pasted in without escaping, so it must hold no quotes or backslashes. No tendered
  // amount is sent, which is why the recorded payment answers null for both tendered_amount and
  // change_amount.
  return R"({"input":{"client_sale_id":")" + id + R"(","expected_total_amount":)" + std::to_string(expected_total) +
         R"(,"lines":[{"variant_id":"v-1","qty":1000}],"payments":[{"method":"cash","amount":)" +
         std::to_string(paid) + R"(,"tendered_amount":null}]}})";
}

// One row of the command table: how to prepare the till, what to send, and the three things
// checked afterwards, namely the answer, the number of wakes and, where it matters, the store.
struct SyncCase {
  // The defaults let a row that only reads stop after the expected envelope, and it is then still
  // checked for sending no wake. A row with a store check has to write its wakes out even when
  // they are 0, because the check comes after them.
  SyncCase(const char* label_, std::function<void(CommandHarness&)> setup_, const char* cmd_, std::string args_,
           std::string expected_, std::size_t wakes_ = 0, std::function<void(CommandHarness&)> after_ = nullptr)
      : label(label_), setup(std::move(setup_)), cmd(cmd_), args(std::move(args_)), expected(std::move(expected_)),
        wakes(wakes_), after(std::move(after_)) {}
  // Also becomes the test's name in the suite, so it must be unique in the table and made of
  // letters, digits and underscores only.
  const char* label;
  std::function<void(CommandHarness&)> setup;  // after make_selling
  const char* cmd;
  // Must be well-formed JSON, because the test parses it before calling. An argument of the wrong
  // shape belongs in the ArgumentFailures table.
  std::string args;
  std::string expected;  // the envelope; "<any>" for values made now
  // An exact count, not a minimum: a second wake for one sale fails the case just as a missing one
  // does.
  std::size_t wakes;
  // May be empty, and is tested before it is called. It is the place to show that a refused
  // command left nothing behind, or that a replayed sale did not add a second row.
  std::function<void(CommandHarness&)> after;  // checks of the store afterwards
};

// The setup of rows that need no more than make_selling. The test calls setup without testing it,
// and calling an empty std::function throws, so such rows pass this function and not nullptr.
void nothing(CommandHarness&) {}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SyncCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.label; }

// Keeps no state of its own: each case builds its harness inside the test body, so no row sees the
// sales or settings of another.
class SyncCommands : public ::testing::TestWithParam<SyncCase> {};

// The order matters: prepare the till, discard the wakes counted so far, make one call, then
// compare. Answer and wakes are checked with EXPECT, so after a wrong answer the wake count and
// the store are still examined and a failure shows the whole picture.
TEST_P(SyncCommands, AnswerExactlyAndWakeOnlyAfterASuccessfulSale) {
  const auto& c = GetParam();
  CommandHarness h;
  make_selling(h);
  // A setup may call commands itself. The replay case records its sale here, and that sale's wake
  // is drained just below, so the 1 it expects belongs to the second call alone. An ASSERT inside
  // a setup leaves only the setup: the case is marked failed, but the rest of this body still
  // runs.
  c.setup(h);
  (void)h.take_wakes();
  const json answer = h.call(c.cmd, json::parse(c.args));
  // Expected goes first, because only that side may hold the "<any>" placeholder. It stands for
  // values such as the snapshot id and the time of sale, which are made during the run and cannot
  // be written down beforehand.
  EXPECT_TRUE(JsonMatches(json::parse(c.expected), answer)) << c.cmd << " " << c.args;
  EXPECT_EQ(h.take_wakes(), c.wakes);
  if (c.after) c.after(h);
}

// Shared by the sale rows and their expected answers. The replay case depends on sending this same
// id twice: the second answer keeps device_seq 1, says replayed, and the journal still holds one
// row.
const std::string kSale = sale_id(1);

// Some expected values are derived. The seeded sales listed share one sale time, so device_seq
// shows the order: of three, limit 2 gives 3 and then 2, and limit 0 still gives one row.
// Replacing the snapshot of branch-2 leaves two current ones, because that of branch-1 stays
// current. The stored printer settings are compared as text, so even the order of their keys
// counts. The generator at the end turns each label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SyncCommands,
    ::testing::Values(
        SyncCase{"counts_of_an_empty_journal", nothing, "journal_counts", "{}",
                 R"({"ok":true,"value":{"pending":0,"sending":0,"synced":0,"conflict":0,"oldest_unsynced_ms":null}})"},
        SyncCase{"counts_with_seeded_sales", [](CommandHarness& h) { auto g = h.state().store.lock(); seed_sales(g.conn(), 3); },
                 "journal_counts", "{}",
                 R"({"ok":true,"value":{"pending":3,"sending":0,"synced":0,"conflict":0,"oldest_unsynced_ms":1700000000000}})"},
        SyncCase{"record_sale", nothing, "journal_record_sale", sale_json(kSale, 5000, 5000),
                 R"({"ok":true,"value":{"client_sale_id":")" + kSale + R"(","device_seq":1,"status":"pending","total_amount":5000,"sold_at_ms":"<any>","replayed":false,)"
                 R"("lines":[{"line_no":1,"variant_id":"v-1","product_name":"Non","variant_name":"","unit":"pcs","unit_price_amount":5000,"qty":1000,"line_total_amount":5000}],)"
                 R"("payments":[{"method":"cash","amount":5000,"tendered_amount":null,"change_amount":null}]}})",
                 1, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM offline_sales WHERE status = 'pending'"), 1); }},
        SyncCase{"replayed_sale_wakes_again",
                 [](CommandHarness& h) { ASSERT_EQ(h.call("journal_record_sale", json::parse(sale_json(kSale, 5000, 5000)))["ok"], true); },
                 "journal_record_sale", sale_json(kSale, 5000, 5000),
                 R"({"ok":true,"value":{"client_sale_id":")" + kSale + R"(","device_seq":1,"status":"pending","total_amount":5000,"sold_at_ms":"<any>","replayed":true,"lines":"<any>","payments":"<any>"}})",
                 1, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM offline_sales"), 1); }},
        SyncCase{"changed_total_is_refused_with_details", nothing, "journal_record_sale", sale_json(kSale, 4000, 4000),
                 R"({"ok":false,"error":{"code":"total_changed","message":"Narx o'zgargan. Savatni qayta tekshiring","details":{"expected_amount":5000,"actual_amount":4000}}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM offline_sales"), 0); }},
        SyncCase{"sale_before_the_first_grant", [](CommandHarness& h) { h.state().grant_key.replace(std::nullopt); },
                 "journal_record_sale", sale_json(kSale, 5000, 5000),
                 R"({"ok":false,"error":{"code":"not_paired","message":"Offline ruxsat hali olinmagan. Internetga ulanib kiring"}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM offline_sales"), 0); }},
        SyncCase{"list_newest_first_limited", [](CommandHarness& h) { auto g = h.state().store.lock(); seed_sales(g.conn(), 3); },
                 "journal_list", R"({"status":"pending","limit":2})",
                 R"({"ok":true,"value":[)"
                 R"({"client_sale_id":"sale-0003","device_seq":3,"status":"pending","total_amount":1500000,"sold_at_ms":1700000000000,"attempts":0,"last_error":null,"conflict_code":null,"conflict_message":null,"server_order_number":null},)"
                 R"({"client_sale_id":"sale-0002","device_seq":2,"status":"pending","total_amount":1500000,"sold_at_ms":1700000000000,"attempts":0,"last_error":null,"conflict_code":null,"conflict_message":null,"server_order_number":null}]})"},
        SyncCase{"list_limit_zero_is_one", [](CommandHarness& h) { auto g = h.state().store.lock(); seed_sales(g.conn(), 3); },
                 "journal_list", R"({"limit":0})", R"({"ok":true,"value":[{"client_sale_id":"sale-0003","device_seq":3,"status":"pending","total_amount":1500000,"sold_at_ms":1700000000000,"attempts":0,"last_error":null,"conflict_code":null,"conflict_message":null,"server_order_number":null}]})"},
        SyncCase{"list_of_a_status_no_sale_has", [](CommandHarness& h) { auto g = h.state().store.lock(); seed_sales(g.conn(), 3); },
                 "journal_list", R"({"status":"conflict","limit":null})", R"({"ok":true,"value":[]})"},
        SyncCase{"current_snapshot", nothing, "catalog_snapshot_current", R"({"scope":{"tenant_id":"tenant-1","branch_id":"branch-1"}})",
                 R"({"ok":true,"value":{"snapshot_id":"<any>","tenant_id":"tenant-1","branch_id":"branch-1","catalog_version":"cat-1","fetched_at_ms":"<any>","item_count":2}})"},
        SyncCase{"no_snapshot_for_the_branch_is_null", nothing, "catalog_snapshot_current", R"({"scope":["tenant-1","branch-2"]})",
                 R"({"ok":true,"value":null})"},
        SyncCase{"replace_snapshot", nothing, "catalog_snapshot_replace",
                 R"({"input":{"tenant_id":"tenant-1","branch_id":"branch-2","catalog_version":null,"items":[{"variant_id":"x-1","product_id":"p-x","product_name":"Qalam","variant_name":"","sku":null,"barcode":"478","unit":"pcs","kind":"goods","price_amount":1500,"allow_fractional":false,"track_stock":false,"has_modifiers":false}]}})",
                 R"({"ok":true,"value":{"snapshot_id":"<any>","tenant_id":"tenant-1","branch_id":"branch-2","catalog_version":null,"fetched_at_ms":"<any>","item_count":1}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM catalog_snapshots WHERE is_current = 1"), 2); }},
        SyncCase{"replace_without_tenant_is_refused", nothing, "catalog_snapshot_replace",
                 R"({"input":{"tenant_id":"","branch_id":"branch-2","items":[]}})",
                 R"({"ok":false,"error":{"code":"invalid_snapshot","message":"Tenant yoki filial ko'rsatilmagan"}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM catalog_snapshots"), 1); }},
        SyncCase{"offline_catalog_with_quota_left", nothing, "offline_catalog", "{}",
                 R"({"ok":true,"value":[)"
                 R"({"variant_id":"v-1","product_id":"p-v-1","product_name":"Non","variant_name":"","sku":"<any>","barcode":"<any>","unit":"pcs","price_amount":5000,"allow_fractional":false,"track_stock":true,"quota_left":5000},)"
                 R"({"variant_id":"v-plain","product_id":"p-v-plain","product_name":"Suv","variant_name":"0,5 l","sku":"<any>","barcode":"<any>","unit":"pcs","price_amount":3000,"allow_fractional":false,"track_stock":false,"quota_left":null}]})"},
        SyncCase{"offline_catalog_items_of_a_code", [](CommandHarness& h) { h.exec("UPDATE catalog_items SET sku = 'SUV-05' WHERE variant_id = 'v-plain'"); },
                 "offline_catalog", R"({"code":"suv-05"})",
                 R"({"ok":true,"value":[)"
                 R"({"variant_id":"v-plain","product_id":"p-v-plain","product_name":"Suv","variant_name":"0,5 l","sku":"SUV-05","barcode":null,"unit":"pcs","price_amount":3000,"allow_fractional":false,"track_stock":false,"quota_left":null}]})"},
        SyncCase{"offline_catalog_code_of_no_item", nothing, "offline_catalog", R"({"code":"4780000000011"})",
                 R"({"ok":true,"value":[]})"},
        SyncCase{"offline_catalog_without_a_key", [](CommandHarness& h) { h.state().grant_key.replace(std::nullopt); },
                 "offline_catalog", "{}",
                 R"({"ok":false,"error":{"code":"not_paired","message":"Offline ruxsat hali olinmagan. Internetga ulanib kiring"}})"},
        SyncCase{"cached_me_signed_out_ignores_the_cache",
                 [](CommandHarness& h) { h.exec(R"(INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', '{"id":"u1"}', 1))"); },
                 "cached_me", "{}", R"({"ok":true,"value":null})"},
        SyncCase{"cached_me_signed_in",
                 [](CommandHarness& h) {
                   // A cached value alone is not enough, as the signed-out case above shows, so a
                   // session token is stored too. The array and the fraction 1.5 are there to show
                   // that the cached JSON comes back with its nested and numeric values intact.
                   h.exec(R"(INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', '{"id":"u1","roles":["cashier"],"n":1.5}', 1))");
                   (void)h.secrets().set("session_token", "tok-1");
                 },
                 "cached_me", "{}", R"({"ok":true,"value":{"id":"u1","roles":["cashier"],"n":1.5}})"},
        SyncCase{"cached_me_of_any_json_kind",
                 [](CommandHarness& h) {
                   // The inner double quotes are part of the stored value: it is a JSON string,
                   // not an object, and must be answered as it is.
                   h.exec(R"(INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', '"kassir"', 1))");
                   (void)h.secrets().set("session_token", "tok-1");
                 },
                 "cached_me", "{}", R"({"ok":true,"value":"kassir"})"},
        SyncCase{"cached_me_not_json_is_null",
                 [](CommandHarness& h) {
                   // The text stops being JSON after its first character. The expected answer is a
                   // successful null, the same as with no cache at all, and not an error the page
                   // would have to handle.
                   h.exec("INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', '{broken', 1)");
                   (void)h.secrets().set("session_token", "tok-1");
                 },
                 "cached_me", "{}", R"({"ok":true,"value":null})"},
        SyncCase{"cached_me_signed_in_without_cache", [](CommandHarness& h) { (void)h.secrets().set("session_token", "tok-1"); },
                 "cached_me", "{}", R"({"ok":true,"value":null})"},
        // On the window's main thread the keyring is not asked: what is known answers.
        SyncCase{"cached_me_keychain_unavailable_answers_what_is_known",
                 [](CommandHarness& h) {
                   h.exec(R"(INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', '{"id":"u1"}', 1))");
                   (void)h.secrets().set("session_token", "tok-1");
                   // Switched on last, once the token has been stored. The case then has a token
                   // that was set and a keyring that fails, and it must answer the cached user,
                   // neither an error nor the null of a signed-out till.
                   h.secrets().fail_with("Cannot autolaunch D-Bus");
                 },
                 "cached_me", "{}", R"({"ok":true,"value":{"id":"u1"}})"},
        SyncCase{"login_cancel_sets_the_flag", nothing, "device_browser_login_cancel", "{}", R"({"ok":true,"value":null})",
                 0, [](CommandHarness& h) { EXPECT_TRUE(h.state().login_cancel.load()); }},
        SyncCase{"update_status_without_a_key", nothing, "update_status", "{}",
                 R"({"ok":true,"value":{"enabled":false,"current_version":"0.2.2","available":null,"required_by_server":false,"checked_at_ms":null,"phase":"idle","downloaded":0,"total":null,"error":null}})"},
        SyncCase{"download_page_before_any_check", nothing, "update_open_download_page", "{}",
                 R"({"ok":false,"error":{"code":"no_download_page","message":"Yuklab olish sahifasi ma'lum emas"}})"},
        SyncCase{"printer_settings_echoed_as_sent", nothing, "printer_settings_save",
                 R"({"settings":{"printer":"Nonexistent queue","width_mm":80,"cut":false,"open_drawer":true,"auto_print":true}})",
                 R"({"ok":true,"value":{"printer":"Nonexistent queue","width_mm":80,"cut":false,"open_drawer":true,"auto_print":true}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.text("SELECT value FROM app_cache WHERE key = 'printer.settings'"), R"({"printer":"Nonexistent queue","width_mm":80,"cut":false,"open_drawer":true,"auto_print":true})"); }},
        SyncCase{"printer_width_not_58_or_80", nothing, "printer_settings_save",
                 R"({"settings":{"printer":null,"width_mm":60,"cut":true,"open_drawer":false,"auto_print":false}})",
                 R"({"ok":false,"error":{"code":"invalid_printer_settings","message":"Qog'oz kengligi 58 yoki 80 mm bo'lishi kerak"}})",
                 0, [](CommandHarness& h) { EXPECT_EQ(h.i64("SELECT count(*) FROM app_cache WHERE key = 'printer.settings'"), 0); }},
        SyncCase{"fiscal_settings_of_a_new_till", nothing, "fiscal_settings_get", "{}",
                 R"({"ok":true,"value":{"enabled":false,"base_url":"http://127.0.0.1:3449","factory_id":null,"terminal_id":null}})"},
        SyncCase{"fiscal_settings_saved_cleaned", nothing, "fiscal_settings_save",
                 R"({"settings":{"enabled":false,"base_url":" http://localhost:3450/ ","factory_id":null,"terminal_id":null}})",
                 R"({"ok":true,"value":{"enabled":false,"base_url":"http://localhost:3450","factory_id":null,"terminal_id":null}})"},
        SyncCase{"fiscal_module_elsewhere_is_refused", nothing, "fiscal_settings_save",
                 R"({"settings":{"enabled":true,"base_url":"http://10.0.0.5:3449","factory_id":"F1","terminal_id":null}})",
                 R"x({"ok":false,"error":{"code":"fiscal_invalid","message":"Fiskal servis manzili shu kompyuterda bo'lishi kerak (http://127.0.0.1:3449)"}})x"},
        SyncCase{"fiscal_receipt_unknown_is_null", nothing, "fiscal_receipt", R"({"doc_key":"sale:nope"})",
                 R"({"ok":true,"value":null})"},
        SyncCase{"fiscal_list_empty", nothing, "fiscal_list", R"({"status":null,"limit":10000})", R"({"ok":true,"value":[]})"}),
    [](const auto& p) { return std::string(p.param.label); });

// Arguments that cannot be read: the plain rejection text, and the body
// never runs (no settings stored, no sale recorded, no wake).
struct BadArgs {
  // Used as the test's name, under the same rules as the label of a SyncCase.
  const char* label;
  const char* cmd;
  // Still valid JSON, since the test itself parses it. What cannot be read is a type, a range, a
  // length or a missing key inside it.
  const char* args;
  // The whole text, compared letter for letter. It stands directly under "error" as a string,
  // unlike a refusal by a command's body, which puts an object with code and message there.
  const char* rejection;
};

void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.label; }

class ArgumentFailures : public ::testing::TestWithParam<BadArgs> {};

// Each row is checked against the same three tables, whichever command it calls, so a new row
// needs no store check of its own.
TEST_P(ArgumentFailures, AreRejectedBeforeTheBody) {
  const auto& c = GetParam();
  CommandHarness h;
  // With a till that could sell, a refused sale or catalogue request cannot be put down to a
  // missing grant or key, only to its arguments.
  make_selling(h);
  (void)h.take_wakes();
  // Plain equality on the whole envelope: no placeholder is honoured here, and an extra member in
  // the answer would fail the case.
  EXPECT_EQ(h.call(c.cmd, json::parse(c.args)), (json{{"ok", false}, {"error", c.rejection}}));
  EXPECT_EQ(h.take_wakes(), 0u);
  EXPECT_EQ(h.i64("SELECT count(*) FROM app_cache"), 0);
  EXPECT_EQ(h.i64("SELECT count(*) FROM offline_sales"), 0);
  // The one snapshot is that of make_selling, so 1 here means that the call added none.
  EXPECT_EQ(h.i64("SELECT count(*) FROM catalog_snapshots"), 1);
}

// The widths 300 and -58 both lie outside the 0 to 255 of a u8, so they are refused while being
// read, whereas 60 in the table above reads well and is refused by the command. nlohmann's json
// keeps object keys sorted, so "cut" is read before "printer" although it is written after it, and
// its error is the one reported. A wrong type is also reported ahead of a missing field. The scope
// given as an array must have exactly two elements, so 1 and 3 both fail.
INSTANTIATE_TEST_SUITE_P(
    PageForms, ArgumentFailures,
    ::testing::Values(
        BadArgs{"width_too_wide", "printer_settings_save",
                R"({"settings":{"printer":null,"width_mm":300,"cut":true,"open_drawer":false,"auto_print":false}})",
                "invalid args `settings` for command `printer_settings_save`: invalid value: integer `300`, expected u8"},
        BadArgs{"width_negative", "printer_settings_save",
                R"({"settings":{"printer":null,"width_mm":-58,"cut":true,"open_drawer":false,"auto_print":false}})",
                "invalid args `settings` for command `printer_settings_save`: invalid value: integer `-58`, expected u8"},
        BadArgs{"width_missing", "printer_settings_save",
                R"({"settings":{"printer":null,"cut":true,"open_drawer":false,"auto_print":false}})",
                "invalid args `settings` for command `printer_settings_save`: missing field `width_mm`"},
        BadArgs{"type_error_before_missing_field", "printer_settings_save",
                R"({"settings":{"printer":null,"cut":"yes","open_drawer":false,"auto_print":false}})",
                "invalid args `settings` for command `printer_settings_save`: invalid type: string \"yes\", expected a boolean"},
        BadArgs{"keys_read_in_byte_order", "printer_settings_save",
                R"({"settings":{"printer":5,"width_mm":58,"cut":"yes","open_drawer":false,"auto_print":false}})",
                "invalid args `settings` for command `printer_settings_save`: invalid type: string \"yes\", expected a boolean"},
        BadArgs{"scope_array_too_short", "catalog_snapshot_current", R"({"scope":["tenant-1"]})",
                "invalid args `scope` for command `catalog_snapshot_current`: invalid length 1, expected struct SnapshotScope with 2 elements"},
        BadArgs{"scope_array_too_long", "catalog_snapshot_current", R"({"scope":["t","b","x"]})",
                "invalid args `scope` for command `catalog_snapshot_current`: invalid length 3, expected fewer elements in array"},
        BadArgs{"sale_quantity_as_text", "journal_record_sale",
                R"({"input":{"client_sale_id":"6f1c2a9e-0d1b-4c8e-9a55-3f2b1c0d9e8a","expected_total_amount":5000,"lines":[{"variant_id":"v-1","qty":"1000"}],"payments":[]}})",
                "invalid args `input` for command `journal_record_sale`: invalid type: string \"1000\", expected i64"},
        BadArgs{"sale_total_fraction", "journal_record_sale",
                R"({"input":{"client_sale_id":"6f1c2a9e-0d1b-4c8e-9a55-3f2b1c0d9e8a","expected_total_amount":5000.0,"lines":[],"payments":[]}})",
                "invalid args `input` for command `journal_record_sale`: invalid type: floating point `5000.0`, expected i64"},
        BadArgs{"receipt_key_missing", "fiscal_receipt", "{}",
                "invalid args `doc_key` for command `fiscal_receipt`: command fiscal_receipt missing required key doc_key"},
        BadArgs{"catalog_code_beside_a_cursor", "offline_catalog", R"({"code":"478","after":"v-1","limit":4000})",
                "invalid args `code` for command `offline_catalog`: a code is looked up alone, without `after` or `limit`"},
        BadArgs{"catalog_code_empty", "offline_catalog", R"({"code":""})",
                "invalid args `code` for command `offline_catalog`: invalid length 0, expected a code of 1 to 256 bytes"},
        BadArgs{"list_status_number", "journal_list", R"({"status":1})",
                "invalid args `status` for command `journal_list`: invalid type: integer `1`, expected a string"}),
    [](const auto& p) { return std::string(p.param.label); });

// Covers the default and the upper bound of the list's limit. The till is not made selling here:
// listing the journal works without a grant, a key or a snapshot.
TEST(JournalList, WithoutALimitListsOneHundredAndAtMostFiveHundred) {
  CommandHarness h;
  {
    auto guard = h.state().store.lock();
    // The number has to exceed 500. With fewer sales the second list would end because the sales
    // ran out, and the cap would go unproved.
    seed_sales(guard.conn(), 600);
  }
  // A null status filters nothing, and the limit is left out altogether, which gives the default
  // of 100.
  const json hundred = h.call("journal_list", json::parse(R"({"status":null})"));
  ASSERT_EQ(hundred["ok"], true) << hundred;
  // These two checks are ASSERTs because the lines below index the array. The json is const, and
  // reading a const array past its end is undefined, so the test must stop here if the list is
  // short.
  ASSERT_EQ(hundred["value"].size(), 100u);
  EXPECT_EQ(hundred["value"][0]["device_seq"], 600);
  // Newest first from 600, the hundredth entry is 600 - 99 = 501. Together with the first entry
  // this shows that the newest hundred were taken, not just any hundred.
  EXPECT_EQ(hundred["value"][99]["device_seq"], 501);
  // A limit above the cap is lowered, not refused: 10000 asked of 600 sales gives 500.
  const json capped = h.call("journal_list", json::parse(R"({"limit":10000})"));
  EXPECT_EQ(capped["value"].size(), 500u);
}

}  // namespace
}  // namespace pelvarok::testing
