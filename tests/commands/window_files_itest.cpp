// What the window keeps on disk is its user's alone. The real program with
// the real WebKit: after a start, a sign-in, a sale and the page writing to
// its local storage and IndexedDB, every file and folder the program keeps
// under the user's home is listed with its mode, and none may be read by
// another local user. What an earlier version's WebKit kept in its own folders
// under the home (readable by everyone) is taken over at the start: the
// page's local storage moved into the private folder, the rest removed.
//
// An open attempt of the page (a phone order's body, its customer's phone
// among it) is kept on disk until it is forgotten, and once it is, whichever
// way, no file under the home holds a byte of it: not the page's own state
// file, not its journal, not the web view's storage, whatever the exit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/device_calls.hpp"
#include "support/page_hands.hpp"
#include "support/phone_order_attempts.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/store_peer.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::chrono::seconds kHung{120};

struct Kept {
  std::string path;  // under the home
  mode_t mode = 0;
  bool folder = false;
};

class WindowFiles : public RealProgramTest {
 protected:
  std::string home(const std::string& rest) const { return home_.path() + "/" + rest; }

  // Everything under the home but what the test's own peers keep there: the
  // keyring's files and runtime folder, and the log of the driver.
  std::vector<Kept> kept_under_home() const {
    std::vector<Kept> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home_.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string rel = fs::relative(it->path(), home_.path()).string();
      if (rel == "output.log" || rel == "run" || rel.starts_with("run/") || rel == ".local/share/keyrings" ||
          rel.starts_with(".local/share/keyrings/")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      all.push_back({rel, st.st_mode & 07777, S_ISDIR(st.st_mode)});
    }
    std::sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) { return a.path < b.path; });
    return all;
  }

  static std::string listing(const std::vector<Kept>& kept) {
    std::ostringstream out;
    for (const auto& k : kept) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(k.mode));
      out << mode << (k.folder ? " folder " : " file   ") << k.path << "\n";
    }
    return out.str();
  }

  bool exists(const std::string& rest) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(home(rest), ec));
  }

  // Whether the web view's local storage has reached the disk anywhere under the home.
  bool local_storage_on_disk() const {
    for (const auto& k : kept_under_home()) {
      std::string path = k.path;
      std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
      if (!k.folder && path.find("localstorage") != std::string::npos && path.ends_with(".localstorage")) return true;
    }
    return false;
  }
};

TEST_F(WindowFiles, EverythingTheWindowKeepsUnderTheHomeIsItsUsersAlone) {
  // An earlier version's WebKit data, as it left it: folders 0755, files 0644.
  for (const char* folder : {".local/share/pelvarok-desktop/localstorage", ".cache/pelvarok-desktop/WebKitCache"}) {
    fs::create_directories(home(folder));
  }
  write_file(home(".local/share/pelvarok-desktop/localstorage/earlier.localstorage"), "earlier local storage");
  write_file(home(".cache/pelvarok-desktop/WebKitCache/earlier"), "earlier cache");
  // The home's cache folder the test made is the user's own, as a desktop makes it.
  ::chmod(home(".cache").c_str(), 0700);
  for (const char* path : {".local/share/pelvarok-desktop", ".local/share/pelvarok-desktop/localstorage",
                           ".cache/pelvarok-desktop", ".cache/pelvarok-desktop/WebKitCache"}) {
    ::chmod(home(path).c_str(), 0755);
  }
  for (const char* path : {".local/share/pelvarok-desktop/localstorage/earlier.localstorage",
                           ".cache/pelvarok-desktop/WebKitCache/earlier"}) {
    ::chmod(home(path).c_str(), 0644);
  }

  ASSERT_TRUE(driver_->start_session());
  EXPECT_FALSE(exists(".local/share/pelvarok-desktop")) << "the earlier version's data stays in WebKit's folder";
  EXPECT_FALSE(exists(".cache/pelvarok-desktop")) << "the earlier version's cache stays";
  const std::string moved = ".local/share/uz.pelvarok.zaviv/webview/data/localstorage/earlier.localstorage";
  EXPECT_EQ(read_file(home(moved)), "earlier local storage") << "the page's local storage is moved";

  // A normal start: pairing, a sign-in, the grant, a sale uploaded.
  ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
  ASSERT_TRUE(invoke("device_sign_in", sign_in_args()).contains("ok"));
  ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, kHung)) << status();
  const json recorded = invoke(
      "journal_record_sale",
      {{"input",
        {{"client_sale_id", sale_id(1)},
         {"expected_total_amount", 500000},
         {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
         {"payments", json::array({{{"method", "cash"}, {"amount", 500000}, {"tendered_amount", 500000}}})}}}});
  ASSERT_TRUE(recorded.contains("ok")) << recorded;
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, kHung)) << status();

  // The page keeps something in its local storage and in IndexedDB.
  const json kept = driver_->page(R"JS(
    localStorage.setItem("zaviv-window-files", "kept by the page");
    await new Promise((resolve, reject) => {
      const open = indexedDB.open("zaviv-window-files", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("kept");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction("kept", "readwrite");
        tx.objectStore("kept").put("kept by the page", "one");
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      };
    });
    return "kept";
  )JS");
  ASSERT_EQ(kept, "kept") << kept;
  ASSERT_TRUE(eventually([&] { return local_storage_on_disk(); }, kHung))
      << "the local storage never reached the disk:\n" << listing(kept_under_home());

  const std::vector<Kept> all = kept_under_home();
  std::cout << "What the window keeps under the home, with its mode:\n" << listing(all);
  ASSERT_FALSE(all.empty());
  std::vector<Kept> open_to_others;
  for (const auto& k : all) {
    if ((k.mode & 077) != 0) open_to_others.push_back(k);
  }
  EXPECT_TRUE(open_to_others.empty()) << "readable by other users:\n" << listing(open_to_others);
  EXPECT_FALSE(exists(".local/share/pelvarok-desktop")) << "WebKit keeps data in its own folder:\n" << listing(all);
  EXPECT_FALSE(exists(".cache/pelvarok-desktop")) << "WebKit keeps a cache in its own folder:\n" << listing(all);
}

// The ways an open attempt of the page is forgotten.
enum class Forget {
  kAnswered,             // its request answered: the page lets it go
  kSignOut,              // the cashier signs out from the page's menu
  kUnauthorized,         // the server answers that nobody is signed in
  kUnpaired,             // the till is unpaired
  kShiftClosed,          // the shift it was made in is closed
  kKilledAfterSignOut,   // signed out, and the program killed right after
  kKeptByAnEarlierVersion,  // kept in the web view's storage by an earlier version, then signed out
};

constexpr const char* kAttemptsKey = "zaviv.attempts";
// What only the attempt's body holds: its customer's phone and name.
constexpr const char* kPhone = "+998 97 765 43 21";
constexpr const char* kCustomer = "Zuhra Qodirova-Yetkazish";

std::string attempts_text() {
  return phone_order_attempts({kPhone, kCustomer, "Chilonzor 9, 12-uy"}, "b-1", "6d0b8a1e-9f0c-4c57-9a44-6a0f5f3c2b11");
}

class ForgottenAttempt : public WindowFiles {
 protected:
  void forget_and_look(Forget way);

  // Runs the steps in the page; a step that fails names what it waited for.
  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump();
  }
  json kept_attempts() { return settled("page_state_read", {{"key", kAttemptsKey}}); }

  // The files under the home that hold a byte string of the body: the phone or
  // the customer's name, as UTF-8 or as the web view's UTF-16.
  std::vector<std::string> holding_the_body() const {
    std::vector<std::string> holders;
    const std::string needles[] = {kPhone, kCustomer, utf16_low_first(kPhone), utf16_low_first(kCustomer)};
    for (const auto& k : kept_under_home()) {
      if (k.folder) continue;
      const std::string bytes = read_file(home(k.path));
      for (const auto& needle : needles) {
        if (bytes.find(needle) != std::string::npos) {
          holders.push_back(k.path);
          break;
        }
      }
    }
    return holders;
  }

  // An earlier version's WebKit local storage with the attempt in it, where that version left it.
  void leave_earlier_local_storage() {
    const std::string folder = home(".local/share/pelvarok-desktop/localstorage");
    fs::create_directories(folder);
    std::string hex;
    for (unsigned char c : utf16_low_first(attempts_text())) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", c);
      hex += two;
    }
    int exit_status = -1;
    const std::string out = run_sqlite3(
        folder + "/zaviv_localhost_0.localstorage",
        "PRAGMA journal_mode = WAL; CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT "
        "NULL ON CONFLICT FAIL); INSERT INTO ItemTable VALUES ('" + std::string(kAttemptsKey) + "', X'" + hex + "');",
        &exit_status);
    ASSERT_EQ(exit_status, 0) << out;
  }

  void signed_in_with_a_shift() {
    ASSERT_TRUE(driver_->start_session());
    ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
    act_then_leave(R"JS(setTimeout(() => location.assign("/login"), 100);)JS");
    arrived("/login");
    act(kSignInAndOpenShift);
  }

  void sign_out_from_the_menu() {
    act_then_leave(R"JS(
      const account = await until(() => document.querySelector('[aria-label="Akkaunt"]'), "Akkaunt");
      account.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
      const logout = await until(() => button("Chiqish"), "Chiqish");
      setTimeout(() => logout.click(), 100);
    )JS");
    arrived("/login");
  }
};

// The cases' one course; each way is a test of its own below, so that each
// runs with its own time limit beside the others.
void ForgottenAttempt::forget_and_look(Forget way) {
  if (way == Forget::kKeptByAnEarlierVersion) {
    // Taken over at the start, and forgotten by the sign-in page: a session before this start is over.
    ASSERT_NO_FATAL_FAILURE(leave_earlier_local_storage());
    ASSERT_FALSE(holding_the_body().empty());
  }
  ASSERT_NO_FATAL_FAILURE(signed_in_with_a_shift());

  if (way != Forget::kKeptByAnEarlierVersion) {
    // The attempt as the page keeps it, and a page loaded afresh that takes it in.
    ASSERT_TRUE(invoke("page_state_write", {{"key", kAttemptsKey}, {"value", attempts_text()}}).contains("ok"));
    act_then_leave(R"JS(setTimeout(() => location.reload(), 100);)JS");
    arrived("/pos");
    act(R"JS(await see("Smena № 1");)JS");
    ASSERT_FALSE(holding_the_body().empty()) << "the open attempt is on disk:\n" << listing(kept_under_home());
  }

  switch (way) {
    case Forget::kAnswered:
      // What the page writes once its last open attempt is answered.
      ASSERT_TRUE(invoke("page_state_write", {{"key", kAttemptsKey}, {"value", nullptr}}).contains("ok"));
      break;
    case Forget::kSignOut:
    case Forget::kKilledAfterSignOut:
    case Forget::kKeptByAnEarlierVersion:
      ASSERT_NO_FATAL_FAILURE(sign_out_from_the_menu());
      break;
    case Forget::kUnauthorized:
      shop_.script_always("/api/v1/me", ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring"));
      act_then_leave(R"JS(setTimeout(() => location.reload(), 100);)JS");
      arrived("/login");
      break;
    case Forget::kUnpaired: {
      const json unpaired = invoke("device_unpair", json::object());
      ASSERT_TRUE(unpaired.contains("ok")) << unpaired;
      act_then_leave(R"JS(setTimeout(() => location.reload(), 100);)JS");
      arrived();
      break;
    }
    case Forget::kShiftClosed:
      act(R"JS(
        await press("Smena № 1");
        await click("Smenani yopish");
        await see("Kassada bo'lishi kerak:");
        await type("Sanalgan naqd", "0");
        await see("Farq yo'q");
        await until(() => [...document.querySelectorAll("[role=dialog] button[type=submit]")].find((b) => !b.disabled), "close");
        document.querySelector("[role=dialog] button[type=submit]").click();
        await see("Smena yopildi");
      )JS");
      break;
  }
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([&] { return kept_attempts() == json({{"ok", nullptr}}); }, kHung))
      << "the page forgot its attempt: " << kept_attempts();
  if (way == Forget::kKilledAfterSignOut) ASSERT_TRUE(kill_program_now(driver_));

  // Once forgotten, whatever the exit: the wait ends as soon as no file holds a byte of it (the web
  // view writes its storage in its own time), and only a body never removed reaches the bound.
  std::vector<std::string> holders;
  const bool none = eventually([&] { return (holders = holding_the_body()).empty(); }, kHung);
  std::string named;
  for (const auto& h : holders) named += "  " + h + "\n";
  EXPECT_TRUE(none) << "a byte of the forgotten body is still in:\n" << named;
  const std::vector<Kept> all = kept_under_home();
  std::cout << "What the window keeps under the home, with its mode:\n" << listing(all);
  std::vector<Kept> open_to_others;
  for (const auto& k : all) {
    if ((k.mode & 077) != 0) open_to_others.push_back(k);
  }
  EXPECT_TRUE(open_to_others.empty()) << "readable by other users:\n" << listing(open_to_others);
}

TEST_F(ForgottenAttempt, AnsweredLeavesNoByteOfItsBody) { forget_and_look(Forget::kAnswered); }
TEST_F(ForgottenAttempt, ASignOutLeavesNoByteOfItsBody) { forget_and_look(Forget::kSignOut); }
TEST_F(ForgottenAttempt, AnUnauthorizedAnswerLeavesNoByteOfItsBody) { forget_and_look(Forget::kUnauthorized); }
TEST_F(ForgottenAttempt, AnUnpairingLeavesNoByteOfItsBody) { forget_and_look(Forget::kUnpaired); }
TEST_F(ForgottenAttempt, AClosedShiftLeavesNoByteOfItsBody) { forget_and_look(Forget::kShiftClosed); }
TEST_F(ForgottenAttempt, AKillRightAfterASignOutLeavesNoByteOfItsBody) { forget_and_look(Forget::kKilledAfterSignOut); }
TEST_F(ForgottenAttempt, AnEarlierVersionsKeptAttemptLeavesNoByteOfItsBody) {
  forget_and_look(Forget::kKeptByAnEarlierVersion);
}

}  // namespace
}  // namespace pelvarok::testing
