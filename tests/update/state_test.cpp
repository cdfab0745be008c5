/*
 * Exercises the update status transitions, the download page opener and the progress announcements
 * on local objects. A test that needs a cell joins its own mutex and status in an UpdateCell,
 * which refers to both, so calls through the cell and direct writes to the status reach the same
 * data. The transition table compares the returned value, the stored snapshot and the single
 * announced event with one expected copy. The progress table feeds chunks to a DownloadProgress
 * and compares the byte counts it announced.
 */
#include "update/state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pelvarok {
namespace {

// A status with every field set, so each transition shows what it changes
// and what it leaves.
UpdateStatus busy_status() {
  UpdateStatus s = initial_update_status("a-key");
  s.available = AvailableUpdate{"0.3.0", "notes", std::nullopt, std::nullopt};
  s.required_by_server = true;
  s.checked_at_ms = 5;
  // kFailed lets the check rows move the phase and the error; from an installation phase such as
  // kDownloading a check would leave both alone.
  s.phase = UpdatePhase::kFailed;
  s.downloaded = 77;
  s.total = 100;
  s.error = "old error";
  return s;
}

// One row of the table: apply runs the transition on the cell, and expect edits a second
// busy_status() by hand. A field that expect does not touch must come out unchanged.
struct TransitionCase {
  const char* name;
  std::function<UpdateStatus(UpdateCell&, const UpdateEventSink&)> apply;
  std::function<void(UpdateStatus&)> expect;  // applied to busy_status()
};

class UpdateTransitions : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(UpdateTransitions, ChangeOnlyTheirFieldsAndAnnounceTheCopyAfterUnlocking) {
  const auto& c = GetParam();
  std::mutex m;
  UpdateStatus status = busy_status();
  UpdateCell cell{m, status};
  std::vector<UpdateStatus> events;
  // The sink must have run by the time apply returns, since events is read right after. A failed
  // ASSERT leaves just this lambda, so the event then goes unrecorded.
  UpdateEventSink emit = [&](const UpdateStatus& s) {
    // The mutex is free while the page is told.
    ASSERT_TRUE(cell.mutex.try_lock());
    cell.mutex.unlock();
    events.push_back(s);
  };
  auto returned = c.apply(cell, emit);
  UpdateStatus expected = busy_status();
  c.expect(expected);
  EXPECT_EQ(returned, expected);
  EXPECT_EQ(snapshot_update_status(cell), expected);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], expected);
}

// Its second field is empty where busy_status() holds "notes", so a transition that merged the two
// releases instead of replacing the old one would fail.
const AvailableUpdate kNew{"0.4.0-rc.1", std::nullopt, "2025-03-07 9:05:00.0 +00:00:00", "https://p.uz/d"};

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. The progress row expects no change to the status, yet still exactly one event.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTransitions,
    ::testing::Values(
        TransitionCase{"checking", [](auto& c, auto& e) { return set_update_checking(c, e); },
                       [](UpdateStatus& s) { s.phase = UpdatePhase::kChecking; }},
        TransitionCase{"available", [](auto& c, auto& e) { return set_update_available(c, e, kNew, 9); },
                       [](UpdateStatus& s) {
                         s.available = kNew;
                         s.checked_at_ms = 9;
                         s.phase = UpdatePhase::kIdle;
                         s.error.reset();
                       }},
        TransitionCase{"none", [](auto& c, auto& e) { return set_update_none(c, e, 9); },
                       [](UpdateStatus& s) {
                         s.available.reset();
                         s.checked_at_ms = 9;
                         s.phase = UpdatePhase::kIdle;
                         s.error.reset();
                       }},
        TransitionCase{"check_failed", [](auto& c, auto& e) { return set_update_check_failed(c, e, "down", 9); },
                       [](UpdateStatus& s) {
                         s.error = "down";
                         s.checked_at_ms = 9;
                         // A failed check ends in kIdle, not kFailed, and keeps the 0.3.0 offer
                         // found earlier.
                         s.phase = UpdatePhase::kIdle;
                       }},
        TransitionCase{"syncing", [](auto& c, auto& e) { return set_update_syncing(c, e); },
                       [](UpdateStatus& s) {
                         s.phase = UpdatePhase::kSyncing;
                         s.error.reset();
                         s.downloaded = 0;
                         // An unknown total is an empty optional, not 0. The downloading row
                         // leaves both counters alone, so this is where the old 77 of 100 goes
                         // away.
                         s.total.reset();
                       }},
        TransitionCase{"downloading", [](auto& c, auto& e) { return set_update_downloading(c, e); },
                       [](UpdateStatus& s) { s.phase = UpdatePhase::kDownloading; }},
        TransitionCase{"installing", [](auto& c, auto& e) { return set_update_installing(c, e); },
                       [](UpdateStatus& s) { s.phase = UpdatePhase::kInstalling; }},
        TransitionCase{"restarting", [](auto& c, auto& e) { return set_update_restarting(c, e); },
                       [](UpdateStatus& s) { s.phase = UpdatePhase::kRestarting; }},
        TransitionCase{"failed", [](auto& c, auto& e) { return set_update_failed(c, e, "broken"); },
                       [](UpdateStatus& s) {
                         s.phase = UpdatePhase::kFailed;
                         s.error = "broken";
                       }},
        TransitionCase{"progress", [](auto& c, auto& e) { return publish_update_progress(c, e); },
                       [](UpdateStatus&) {}},
        TransitionCase{"required_cleared",
                       [](auto& c, auto& e) { return set_update_required_by_server(c, e, false); },
                       [](UpdateStatus& s) { s.required_by_server = false; }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UpdateTransitions, ACheckDuringAnInstallationLeavesThePhaseAndTheInstallError) {
  std::mutex m;
  UpdateStatus status = busy_status();
  status.phase = UpdatePhase::kDownloading;
  // With no error to begin with, the has_value() check below proves that "offline" was not stored.
  status.error.reset();
  UpdateCell cell{m, status};
  // An empty sink is allowed: the transitions here must work with nobody to tell.
  UpdateEventSink none;
  EXPECT_EQ(set_update_checking(cell, none).phase, UpdatePhase::kDownloading);
  auto after = set_update_check_failed(cell, none, "offline", 11);
  EXPECT_EQ(after.phase, UpdatePhase::kDownloading);
  EXPECT_FALSE(after.error.has_value());
  EXPECT_EQ(after.checked_at_ms, 11);
  after = set_update_available(cell, none, kNew, 12);
  EXPECT_EQ(after.phase, UpdatePhase::kDownloading);
  EXPECT_EQ(after.available, kNew);
  // A failure ends the installation, and with it the protection.
  set_update_failed(cell, none, "x");
  EXPECT_EQ(set_update_checking(cell, none).phase, UpdatePhase::kChecking);
}

TEST(UpdateStatusStart, IsEnabledOnlyWithANonBlankKey) {
  // The last key is made of a no-break space and an ideographic space, so blank covers Unicode
  // spaces and not just ASCII ones.
  for (const char* key : {"", " ", "\t\n", "\u00a0\u3000"}) {
    auto s = initial_update_status(key);
    EXPECT_FALSE(s.enabled) << "[" << key << "]";
  }
  auto s = initial_update_status(" key ");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.current_version, "0.2.2");
  EXPECT_EQ(s.phase, UpdatePhase::kIdle);
  EXPECT_FALSE(s.available || s.checked_at_ms || s.total || s.error || s.required_by_server);
  EXPECT_EQ(s.downloaded, 0u);
}

TEST(DownloadPage, OpensOnlyAKnownPageAndPassesTheOpenerFailureOn) {
  std::mutex m;
  UpdateStatus status = initial_update_status("k");
  UpdateCell cell{m, status};
  std::vector<std::string> opened;
  auto opener = [&](const std::string& url) -> Result<void> {
    opened.push_back(url);
    return {};
  };
  auto none = open_download_page(cell, opener);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), make_error("no_download_page", "Yuklab olish sahifasi ma'lum emas"));
  // A release without a page must be refused with the same code as no release at all.
  status.available = AvailableUpdate{"0.3.0", std::nullopt, std::nullopt, std::nullopt};
  auto without_page = open_download_page(cell, opener);
  ASSERT_FALSE(without_page.ok());
  EXPECT_EQ(without_page.error().code, "no_download_page");
  EXPECT_TRUE(opened.empty());
  status.available->download_page = "https://pelvarok.uz/yuklab-olish";
  EXPECT_TRUE(open_download_page(cell, opener).ok());
  EXPECT_EQ(opened, std::vector<std::string>{"https://pelvarok.uz/yuklab-olish"});
  auto refused = open_download_page(cell, [](const std::string&) -> Result<void> {
    return fail(make_error("browser_open", "Brauzer ochilmadi: xdg-open exited with status 4"));
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), make_error("browser_open", "Brauzer ochilmadi: xdg-open exited with status 4"));
}

struct ProgressCase {
  const char* name;
  std::uint64_t size;
  std::uint64_t piece;
  bool announced;
  std::vector<std::uint64_t> published;  // downloaded at each announcement
};

class DownloadProgressRule : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DownloadProgressRule, AnnouncesEveryQuarterMebibyteAndOnceAtTheTotal) {
  const auto& c = GetParam();
  std::mutex m;
  UpdateStatus status = initial_update_status("k");
  UpdateCell cell{m, status};
  std::vector<std::uint64_t> published;
  UpdateEventSink emit = [&](const UpdateStatus& s) {
    published.push_back(s.downloaded);
    EXPECT_EQ(s.total, c.announced ? std::optional<std::uint64_t>(c.size) : std::nullopt);
  };
  DownloadProgress progress(cell, emit);
  // The last piece is cut to what remains: 100,000 bytes in pieces of 65,536 arrive as 65,536 and
  // 34,464.
  for (std::uint64_t done = 0; done < c.size; done += c.piece) {
    progress.on_chunk(static_cast<std::size_t>(std::min(c.piece, c.size - done)),
                      c.announced ? std::optional<std::uint64_t>(c.size) : std::nullopt);
  }
  EXPECT_EQ(published, c.published);
  // The stored count must be complete even if nothing was announced, as in the small_unannounced
  // row.
  EXPECT_EQ(snapshot_update_status(cell).downloaded, c.size);
}

// The step of 262,144 bytes is counted from the last announcement, not from fixed marks. With
// pieces of 100,000 the first count past it is 300,000; the next is due at 562,144 and comes at
// 600,000, then 900,000, where fixed marks would give 800,000. The final 1,000,000 is announced
// because it equals the total, so the unannounced row stops at 900,000. A chunk that reaches both
// the step and the total gives one announcement, not two.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadProgressRule,
    ::testing::Values(
        ProgressCase{"hundred_kilobyte_pieces", 1'000'000, 100'000, true, {300'000, 600'000, 900'000, 1'000'000}},
        ProgressCase{"sixty_four_kibibyte_pieces", 1'000'000, 65'536, true, {262'144, 524'288, 786'432, 1'000'000}},
        ProgressCase{"unannounced_never_completes", 1'000'000, 100'000, false, {300'000, 600'000, 900'000}},
        ProgressCase{"small_unannounced", 100'000, 65'536, false, {}},
        ProgressCase{"small_announced", 100'000, 65'536, true, {100'000}},
        ProgressCase{"step_and_total_together", 262'144, 262'144, true, {262'144}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
