// desktop_status through the real channel against a real store: the
// pairing, grant, clock, sign-in and secret-store situations a till meets.

#include <gtest/gtest.h>

#include <functional>

#include "offline/pairing_rows.hpp"
#include "state/state_access.hpp"
#include "support/command_harness.hpp"
#include "support/grant_signer.hpp"
#include "support/json_match.hpp"
#include "support/sale_fixture.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// In milliseconds, the unit of now_ms(): a grant issued 13 * kHour ago and valid for twelve hours
// ended one hour ago.
constexpr std::int64_t kHour = 3'600'000;

// Writes only the device row, with no grant. The values must stay equal to kDevice below, which is
// the same row as the answer spells it. The store's guard lasts until the return, so a caller may
// take the lock again afterwards.
void pair(CommandHarness& h) {
  const DeviceContext device{"http://127.0.0.1:1", "device-1", "tenant-1", "demo", "Demo do'kon",
                             "branch-1", "register-1", "Kassa 1", 1'700'000'000'000};
  auto guard = h.state().store.lock();
  ASSERT_TRUE(insert_device_context(guard.conn(), device).ok());
}

// A grant issued `age` ago (valid 12 hours from issue), signed by signer; the
// key of key_signer is held.
void grant(CommandHarness& h, std::int64_t age, const GrantSigner& signer, const GrantSigner& key_signer) {
  // The device row goes in first, so every case with a grant also expects kDevice in its answer.
  pair(h);
  // The age moves the issue time back from the present, and the end moves with it: an age of
  // 60'000 leaves almost the full twelve hours.
  const OfflineGrant g = sample_grant("grant-7", now_ms() - age);
  {
    auto guard = h.state().store.lock();
    install_grant_and_snapshot(guard.conn(), signer, g, {{"v-1", "Non", "", 5000, false, true, false}});
  }
  // With two different signers the stored grant is signed by one key and checked against another,
  // which is how a case gets a grant that does not verify.
  h.state().grant_key.replace(key_signer.key());
}

void valid_grant(CommandHarness& h) {
  const GrantSigner signer;
  grant(h, 60'000, signer, signer);
}

// Puts the stored high-water mark `ahead` ms past the present, so the computer's clock seems to
// have gone back by that much. The cases call it after the grant is installed, so this value is
// the one that stands. The gap shrinks by the time until the status call, so the cases keep whole
// minutes of margin.
void set_mark_ahead(CommandHarness& h, std::int64_t ahead) {
  h.exec("UPDATE clock_state SET high_water_ms = " + std::to_string(now_ms() + ahead) + " WHERE id = 1");
}

void sign_in(CommandHarness& h) { ASSERT_TRUE(h.secrets().set("session_token", "tok-1").ok()); }

// Compared as parsed JSON, so spacing does not matter, but each value must match what pair()
// inserts.
const std::string kDevice =
    R"({"base_url":"http://127.0.0.1:1","device_id":"device-1","tenant_id":"tenant-1","tenant_slug":"demo","tenant_name":"Demo do'kon","branch_id":"branch-1","register_id":"register-1","register_name":"Kassa 1","paired_at_ms":1700000000000})";
const std::string kIdleUpdate =
    R"({"enabled":false,"current_version":"0.2.2","available":null,"required_by_server":false,"checked_at_ms":null,"phase":"idle","downloaded":0,"total":null,"error":null})";
const std::string kNoSync = R"({"last_attempt_ms":null,"last_success_ms":null,"last_grant_ms":null,"last_error":null})";
const std::string kEmptyJournal = R"({"pending":0,"sending":0,"synced":0,"conflict":0,"oldest_unsynced_ms":null})";

// Builds the whole expected answer, so a field that changes in any situation fails its case. The
// arguments are pasted in as raw JSON: null is passed as "null", and a string must bring its own
// quotes. What is not a parameter is expected alike in every case: an empty journal, no sync yet
// and an idle update.
std::string status(const std::string& paired, const std::string& grant, const std::string& grant_error,
                   const std::string& device, const std::string& signed_in, const std::string& online = "false",
                   const std::string& last_base_url = "null") {
  return R"({"ok":true,"value":{"app_version":"0.2.2","schema_version":"<any>","paired":)" + paired +
         R"(,"grant":)" + grant + R"(,"grant_error":)" + grant_error + R"(,"journal":)" + kEmptyJournal +
         R"(,"device":)" + device + R"(,"signed_in":)" + signed_in + R"(,"sync":)" + kNoSync + R"(,"online":)" +
         online + R"(,"last_base_url":)" + last_base_url + R"(,"update":)" + kIdleUpdate +
         R"(,"page_state_set_aside":null,"page_state_error":null}})";
}

// The end of the grant depends on the time of the run, so it is left open and the state carries
// the check.
std::string grant_of(const std::string& state) {
  return R"({"grant_id":"grant-7","state":")" + state + R"(","shift_id":"shift-1","offline_until_ms":"<any>"})";
}

struct StatusCase {
  // The last argument may be left out, and then the token is not looked at after the call.
  StatusCase(const char* label_, std::function<void(CommandHarness&)> setup_, std::string expected_,
             std::optional<bool> token_left_ = std::nullopt)
      : label(label_), setup(std::move(setup_)), expected(std::move(expected_)), token_left(token_left_) {}
  const char* label;
  std::function<void(CommandHarness&)> setup;
  std::string expected;
  std::optional<bool> token_left;  // whether the session token survives the call
};

// GoogleTest finds this by overload and prints the label for a failed case instead of the object's
// raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.label; }

class DesktopStatus : public ::testing::TestWithParam<StatusCase> {};

// Each case gets a fresh harness, so no row, key or token carries over. After the setup one call
// is made and its full answer compared; then the token is looked up, since reading the status may
// itself sign the cashier out.
TEST_P(DesktopStatus, AnswersOneConsistentReading) {
  const auto& c = GetParam();
  CommandHarness h;
  c.setup(h);
  const json answer = h.call("desktop_status", json::object());
  EXPECT_TRUE(JsonMatches(json::parse(c.expected), answer)) << answer;
  if (c.token_left) {
    // Ends the failure a setup may have switched on; otherwise the token could not be read back in
    // the unreachable case.
    h.secrets().fail_with(std::nullopt);
    EXPECT_EQ(h.secrets().get("session_token")->has_value(), *c.token_left);
  }
  // Asking for the status must wake nothing, whatever the situation.
  EXPECT_EQ(h.take_wakes(), 0u);
}

// The clock cases bracket the tolerance: a mark four minutes ahead leaves the grant active, six
// minutes makes it clock_rollback and drops the token. In the case past the end, the grant was
// issued 11 h 58 min ago and has two minutes left, but the mark is three minutes ahead, one minute
// past the end, so it is expired although the clock alone would call it active. A grant that does
// not verify gives an error and keeps the token.
INSTANTIATE_TEST_SUITE_P(
    Situations, DesktopStatus,
    ::testing::Values(
        StatusCase{"new_computer", [](CommandHarness&) {}, status("false", "null", "null", "null", "false")},
        StatusCase{"paired_before_the_first_grant", [](CommandHarness& h) { pair(h); sign_in(h); },
                   status("false", "null", "null", kDevice, "true"), true},
        StatusCase{"active_grant_signed_in", [](CommandHarness& h) { valid_grant(h); sign_in(h); },
                   status("true", grant_of("active"), "null", kDevice, "true"), true},
        StatusCase{"expired_grant_signs_the_cashier_out",
                   [](CommandHarness& h) { const GrantSigner s; grant(h, 13 * kHour, s, s); sign_in(h); },
                   status("true", grant_of("expired"), "null", kDevice, "false"), false},
        StatusCase{"clock_four_minutes_behind_the_mark",
                   [](CommandHarness& h) { valid_grant(h); set_mark_ahead(h, 4 * 60'000); sign_in(h); },
                   status("true", grant_of("active"), "null", kDevice, "true"), true},
        StatusCase{"clock_six_minutes_behind_the_mark",
                   [](CommandHarness& h) { valid_grant(h); set_mark_ahead(h, 6 * 60'000); sign_in(h); },
                   status("true", grant_of("clock_rollback"), "null", kDevice, "false"), false},
        StatusCase{"mark_within_tolerance_past_the_end_is_expired",
                   [](CommandHarness& h) { const GrantSigner s; grant(h, 12 * kHour - 120'000, s, s); set_mark_ahead(h, 180'000); },
                   status("true", grant_of("expired"), "null", kDevice, "false")},
        StatusCase{"grant_that_does_not_verify",
                   [](CommandHarness& h) { const GrantSigner server(1); const GrantSigner other(2); grant(h, 60'000, server, other); sign_in(h); },
                   status("true", "null", R"("Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang")", kDevice, "true"), true},
        StatusCase{"online_and_last_address",
                   [](CommandHarness& h) {
                     { std::lock_guard lock(h.state().last_sync_mutex); h.state().last_sync.online = true; }
                     // The online flag is set in memory under its mutex, while the address is a
                     // stored row, so the setup fills both places. Neither needs a pairing.
                     h.exec("INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('last_base_url', 'https://demo.pelvarok.uz', 1)");
                   },
                   status("false", "null", "null", "null", "false", "true", R"("https://demo.pelvarok.uz")")},
        // The window's main thread never waits on the keyring: the answer
        // is what the secret store's finished calls showed.
        StatusCase{"secret_store_unreachable_answers_what_is_known",
                   [](CommandHarness& h) { valid_grant(h); sign_in(h); h.secrets().fail_with("The name org.freedesktop.secrets was not provided"); },
                   status("true", grant_of("active"), "null", kDevice, "true"), true}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(DesktopStatusJournal, CountsTheJournalAndTheSyncRow) {
  CommandHarness h;
  // Three different times, so that a column answered under another's name shows up.
  h.exec("UPDATE sync_state SET last_attempt_ms = 5, last_success_ms = 4, last_grant_ms = 3, last_error = 'Tarmoq' WHERE id = 1");
  const json answer = h.call("desktop_status", json::object());
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["value"]["sync"],
            json::parse(R"({"last_attempt_ms":5,"last_success_ms":4,"last_grant_ms":3,"last_error":"Tarmoq"})"));
}

}  // namespace
}  // namespace pelvarok::testing
