// The page's kept state when its file is not what it should be, in the real
// window under a private Xvfb and session bus with gnome-keyring and the fake
// shop on loopback. A damaged file (cut short, garbage) is set aside, keeping
// none of a session's own values, and a new one made; so is anything that is
// not the till's own file at its name (a link out of the folder, a FIFO, a
// folder) or beside it (another database's write-ahead log), moved as it is
// and nothing outside changed: the cashier is told once that what the till
// kept may be lost, and a sale whose reply is lost outlives a kill -9 again. A file that cannot be
// written (immutable) is said in desktop_status and on the till before the
// sale goes; the cashier still sells. A read that fails once takes no write
// over what was kept; the bounds refuse at once; removed values give the file
// its size back.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "offline/page_state.hpp"
#include "support/page_hands.hpp"
#include "support/real_program.hpp"
#include "support/request_gate.hpp"
#include "support/sqlite_crash_image.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSales = "/api/v1/store/pos/sales";
constexpr seconds kHung{120};
// The page's texts: the damaged file told once, a write that does not keep told while it fails.
constexpr const char* kToldLost = "Kassa saqlagan ma'lumotlar fayli buzilgan edi";
constexpr const char* kToldFailing = "Kassa ma'lumotni kompyuterga saqlay olmayapti";
// What the till kept before the damage: it must never be written to stderr.
constexpr const char* kKeptBefore = "kept-before-the-damage-998901234567";
// What the till owed before: it outlives a log beside the file that is not the file's.
constexpr const char* kOwedKey = "zaviv.owed.kept-before";
constexpr const char* kOwedBefore = "owed-before-the-start";

class PageStateFile : public RealProgramTest {
 protected:
  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << log();
  }
  std::string log() const { return read_file(home_.file("output.log")); }
  std::string data_dir() const { return program_data_dir(home_.path()); }
  std::string file() const { return data_dir() + "/" + std::string(kPageStateFileName); }
  json page_state(const std::string& key) { return invoke("page_state_read", {{"key", key}}).value("ok", json()); }

  // A page-state file as a run before this one left it, holding `value` under `key`.
  void keep_before_start(const std::string& key, const std::string& value) {
    std::filesystem::create_directories(data_dir());
    ::chmod(data_dir().c_str(), 0700);
    auto store = PageStateStore::open(file());
    ASSERT_TRUE(store) << store.error().diagnostic();
    ASSERT_TRUE((*store)->write(key, value));
  }

  void pair_and_open_shift() {
    ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                       {"code", FakeShopServer::kPairingCode},
                                       {"name", "Kassa 1"}})
                    .contains("ok"));
    act(kLeaveForSignIn);
    ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kHung));
    act(kSignInAndOpenShift);
  }

  void confirm_a_loaf() {
    act(R"JS(
      await click("Non");
      await until(() => button("To'lov (F4)"), "the pay button with a line in the cart");
      key("F4");
      await click("To'lovni tasdiqlash");
    )JS");
  }

  // The open attempt's key is kept where the page keeps a purchase to complete.
  bool kept_on_disk(const std::string& key) {
    for (const char* where : {"zaviv.attempts", "zaviv.owed.purchases"}) {
      const json v = page_state(where);
      if (v.is_string() && v.get<std::string>().find(key) != std::string::npos) return true;
    }
    return false;
  }

  std::string last_sale_key() {
    std::string key;
    for (const auto& r : shop_.requests()) {
      if (r.path == kSales) key = r.header("idempotency-key").value_or("");
    }
    return key;
  }
};

enum class Fault { kTruncated, kGarbage, kReadOnly, kLinkOut, kFifo, kFolder, kForeignLog };

struct FaultCase {
  const char* name;
  Fault fault;
};

class PageStateFileFault : public PageStateFile, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void TearDown() override {
    (void)std::system(("chattr -i '" + file() + "' 2>/dev/null").c_str());
    PageStateFile::TearDown();
  }
  void check(const FaultCase& c);

  // What stands at the file's name, or beside it, in place of the till's own
  // file; `outside` a database of someone else's out of the folder (0644).
  void put_in_place(Fault fault, const std::string& outside) {
    std::filesystem::create_directories(data_dir());
    ::chmod(data_dir().c_str(), 0700);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(outside.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE theirs (v TEXT); INSERT INTO theirs VALUES ('not the till''s')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    switch (fault) {
      case Fault::kLinkOut:
        ASSERT_EQ(::symlink(outside.c_str(), file().c_str()), 0);
        break;
      case Fault::kFifo:
        ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        break;
      case Fault::kFolder:
        ASSERT_EQ(::mkdir(file().c_str(), 0750), 0);
        break;
      case Fault::kForeignLog:
        ASSERT_NO_FATAL_FAILURE(keep_before_start(kOwedKey, kOwedBefore));
        write_file(file() + "-wal", write_ahead_log_of_another_database(outside + "-other", kOwedKey, "theirs"));
        break;
      default:
        FAIL() << "not a thing put in place";
    }
  }
};

// Damaged: the file is set aside (none of its session's values kept: here
// nothing is left of it), the cashier told once, and a sale whose reply is
// lost is kept again: after a kill -9 and a start with the shop back the till
// completes it by itself. Not the till's own (a link out of the folder, a
// FIFO, a folder, another database's log beside it): moved aside as it is,
// nothing outside the folder changed, what was kept beside a log still read,
// and the same course as a damaged file.
// Read-only: said from the start in desktop_status and on the till, and while
// the sale's request is at the shop; the sale goes, and after a kill -9 the
// next start says it again.
void PageStateFileFault::check(const FaultCase& c) {
  TempDir elsewhere;
  const std::string outside = elsewhere.file("theirs.db");
  const bool not_its_own = c.fault != Fault::kTruncated && c.fault != Fault::kGarbage && c.fault != Fault::kReadOnly;
  if (not_its_own) ASSERT_NO_FATAL_FAILURE(put_in_place(c.fault, outside));
  const std::string outside_bytes = read_file(outside);
  struct stat before {};
  (void)::lstat((c.fault == Fault::kForeignLog ? file() + "-wal" : file()).c_str(), &before);
  if (!not_its_own) ASSERT_NO_FATAL_FAILURE(keep_before_start("zaviv.attempts", std::string(40000, 'x') + kKeptBefore));
  const std::string good = not_its_own ? std::string() : read_file(file());
  std::string bytes;
  switch (c.fault) {
    case Fault::kTruncated:
      bytes = good.substr(0, good.size() / 2);
      write_file(file(), bytes);
      break;
    case Fault::kGarbage:
      bytes = std::string(good.size(), '\x5a');
      write_file(file(), bytes);
      break;
    case Fault::kReadOnly:
      if (std::system(("chattr +i '" + file() + "'").c_str()) != 0) GTEST_SKIP() << "chattr +i needs root";
      break;
    default:
      break;
  }
  ASSERT_TRUE(driver_->start_session());
  ASSERT_NO_FATAL_FAILURE(pair_and_open_shift());
  const json first = status();

  if (c.fault == Fault::kReadOnly) {
    EXPECT_EQ(first["page_state_set_aside"], nullptr) << first;
    ASSERT_TRUE(first["page_state_error"].is_string()) << first;
    EXPECT_NE(first["page_state_error"].get<std::string>().find("readonly"), std::string::npos) << first;
    EXPECT_NE(log().find("the page state file is read-only"), std::string::npos) << log();
    act(std::string("await see(\"") + kToldFailing + "\");");
    // The sale's request held at the shop: the till says it is not kept while it goes.
    Gate gate;
    ScriptedReply held;
    held.pass = true;
    held.before_answer = [&gate] { gate.hold(); };
    shop_.script(kSales, held);
    ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
    ASSERT_TRUE(eventually([&] { return gate.arrived(); }, kHung));
    act(std::string("await see(\"") + kToldFailing + "\");");
    gate.open();
    act(R"JS(await see("Savdo yakunlandi", 60000);)JS");
    EXPECT_EQ(shop_.till_sales(), 1u) << "the cashier still sells";
    EXPECT_NE(page_state("zaviv.attempts").dump().find(kKeptBefore), std::string::npos) << "what was kept stays as it was";
    ASSERT_NO_FATAL_FAILURE(kill_and_start());
    EXPECT_TRUE(status()["page_state_error"].is_string()) << status();
  } else {
    ASSERT_TRUE(first["page_state_set_aside"].is_string()) << first;
    const std::string aside = first["page_state_set_aside"];
    EXPECT_TRUE(aside.starts_with(c.fault == Fault::kForeignLog ? "page-state.db-wal.broken-" : "page-state.db.broken-"))
        << aside;
    EXPECT_EQ(first["page_state_error"], nullptr) << first;
    if (not_its_own) {
      // Moved as it was: the same thing, its mode kept; nothing outside the folder changed.
      struct stat moved {};
      ASSERT_EQ(::lstat((data_dir() + "/" + aside).c_str(), &moved), 0);
      EXPECT_EQ(moved.st_ino, before.st_ino);
      EXPECT_EQ(moved.st_mode, before.st_mode);
      EXPECT_EQ(read_file(outside), outside_bytes);
      EXPECT_EQ(file_mode(outside), 0644);
    } else {
      // Nothing the till owed could be read from it: no copy of what it held stays.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(data_dir() + "/" + aside)));
    }
    if (c.fault == Fault::kForeignLog) EXPECT_EQ(page_state(kOwedKey), kOwedBefore) << "what was kept reads back";
    struct stat made {};
    ASSERT_EQ(::lstat(file().c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(file_mode(file()), 0600);
    EXPECT_NE(log().find("set aside as " + aside), std::string::npos) << log();
    // Told once: gone once the cashier has read it, and never again in this page.
    act(std::string("await see(\"") + kToldLost + "\"); await click(\"Tushunarli\"); await gone(\"" + kToldLost +
        "\");");
    EXPECT_EQ(driver_->page(std::string("return document.body.innerText.includes(\"") + kToldFailing + "\");"), false);

    // The shop books the sale and its reply never comes: kept in the new file, completed after a kill.
    ScriptedReply lost;
    lost.drop_after = true;
    shop_.script_always(kSales, lost);
    ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
    act(R"JS(await see("Kassa uni o'zi yakunlamoqda", 60000);)JS");
    ASSERT_EQ(shop_.till_sales(), 1u);
    const std::string key = last_sale_key();
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(eventually([&] { return kept_on_disk(key); }, kHung)) << "the open sale kept in the new file";
    ASSERT_NO_FATAL_FAILURE(kill_and_start());
    shop_.clear_scripts();
    act(R"JS(await see("Savdo yakunlandi", 90000);)JS");
    EXPECT_EQ(shop_.till_sales(), 1u) << "one booking for one purchase";
    EXPECT_EQ(status()["page_state_set_aside"], nullptr) << "the new file opened";
    EXPECT_EQ(read_file(outside), outside_bytes);
  }
  EXPECT_EQ(log().find(kKeptBefore), std::string::npos) << "no value on stderr";
}

TEST_P(PageStateFileFault, IsSetAsideOrSaidAndNoKeptSaleIsLostWithoutAWord) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Faults, PageStateFileFault,
                         ::testing::Values(FaultCase{"Truncated", Fault::kTruncated},
                                           FaultCase{"Garbage", Fault::kGarbage},
                                           FaultCase{"ReadOnly", Fault::kReadOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases of what is not the till's own, a test of their own beside the damaged files'.
class PageStateNotItsOwn : public PageStateFileFault {};

TEST_P(PageStateNotItsOwn, IsSetAsideAsItIsAndNoKeptSaleIsLostWithoutAWord) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(NotItsOwn, PageStateNotItsOwn,
                         ::testing::Values(FaultCase{"LinkOutOfTheFolder", Fault::kLinkOut},
                                           FaultCase{"Fifo", Fault::kFifo}, FaultCase{"Folder", Fault::kFolder},
                                           FaultCase{"AnotherDatabasesLog", Fault::kForeignLog}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process holds the file while the page reads what it kept: that read
// fails, and is said. Once the file is free again a sale goes through, and
// what was kept under that key is still there: the page reads it again and
// keeps it, under its key with its body (marked as moved on from by the sale
// sent since, as any attempt it holds).
TEST_F(PageStateFile, AReadThatFailedOnceTakesNoWriteOverWhatWasKept) {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_NO_FATAL_FAILURE(pair_and_open_shift());
  const std::string kept =
      R"([["kept-elsewhere",{"key":"k-kept","sent":[{"text":"{\"phone\":\"+998901234567\"}"}],"reused":false,"movesWhenSent":-1}]])";
  ASSERT_TRUE(invoke("page_state_write", {{"key", "zaviv.attempts"}, {"value", kept}}).contains("ok"));

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  act(R"JS(window.__leaving = true; setTimeout(() => location.reload(), 100);)JS");
  ASSERT_TRUE(eventually([&] { return driver_->page("return !window.__leaving && document.readyState === 'complete';") == true; },
                         kHung));
  act(std::string("await see(\"") + kToldFailing + "\", 90000);");
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  act(R"JS(await until(() => tile("Non"), "the till", 60000);)JS");
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  act(R"JS(await see("Savdo yakunlandi", 60000);)JS");
  EXPECT_EQ(shop_.till_sales(), 1u);
  const json raw = page_state("zaviv.attempts");
  ASSERT_TRUE(raw.is_string()) << raw;
  const json now = json::parse(raw.get<std::string>(), nullptr, false);
  const json before = json::parse(kept);
  ASSERT_TRUE(now.is_array()) << raw;
  const auto held = std::find_if(now.begin(), now.end(), [](const json& e) { return e.is_array() && e[0] == "kept-elsewhere"; });
  ASSERT_NE(held, now.end()) << now;
  EXPECT_EQ((*held)[1]["key"], before[0][1]["key"]) << now;
  ASSERT_EQ((*held)[1]["sent"].size(), 1u) << now;
  EXPECT_EQ((*held)[1]["sent"][0]["text"], before[0][1]["sent"][0]["text"]) << now;
}

// Each bound refused at once with its code, in the page's own channel; the
// file gives the bytes of removed values back.
TEST_F(PageStateFile, EachBoundIsRefusedAndTheFileShrinksWhenValuesAreRemoved) {
  ASSERT_TRUE(driver_->start_session());
  const json r = driver_->page(R"JS(
    const ipc = window.__ZAVIV_IPC__;
    const write = (key, value) => ipc.invoke("page_state_write", { key, value }).then(() => "ok", (e) => e.code || String(e));
    const out = {};
    for (let i = 0; i < 64; i++) {
      const w = await write("key-" + i, "v");
      if (w !== "ok") return "key " + i + ": " + w;
    }
    out.keys = await write("key-64", "v");
    for (let i = 0; i < 64; i++) await write("key-" + i, null);
    const mib = "m".repeat(1024 * 1024);
    for (let i = 0; i < 8; i++) {
      const w = await write("big-" + i, mib);
      if (w !== "ok") return "big " + i + ": " + w;
    }
    out.bytes = await write("big-8", "m");
    out.value = await write("over", mib + "m");
    return out;
  )JS");
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["keys"], "page_state_full");
  EXPECT_EQ(r["bytes"], "page_state_full");
  EXPECT_NE(r["value"], "ok");
  EXPECT_EQ(status()["page_state_error"].is_string(), true) << "a refused write is said";
  struct stat full{};
  ASSERT_EQ(::stat(file().c_str(), &full), 0);
  EXPECT_GT(full.st_size, 8 << 20);

  const json removed = driver_->page(R"JS(
    for (let i = 0; i < 9; i++) await window.__ZAVIV_IPC__.invoke("page_state_write", { key: "big-" + i, value: null });
    return "done";
  )JS");
  ASSERT_EQ(removed, "done");
  struct stat after{};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_LT(after.st_size, 64 << 10) << "from " << full.st_size;
}

}  // namespace
}  // namespace pelvarok::testing
