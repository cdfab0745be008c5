/*
 * Tests the way from saved printer settings to the bytes handed to the print system. The first
 * tests compare the rendered test receipt with hand-written hex and check how settings turn into
 * render options. The rest run on the Printing fixture, which builds an AppState over an offline
 * store in a temporary directory and a RecordingBackend. They fill the backend's queue list, may
 * save settings, call print_receipt, print_test_page or list_printers, and then look at the
 * recorded jobs, the stored settings or the error. The fixture's helpers take the store lock
 * themselves, so tests call them without holding it.
 */
#include "fiscal/printing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "fiscal/printer_backend.hpp"
#include "fiscal/printers.hpp"
#include "keyring/secret_store.hpp"
#include "offline/db.hpp"
#include "state/app_state.hpp"
#include "support/hex_bytes.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::hex_bytes;
using pelvarok::testing::hex_dump;

// Right for plain ASCII only, where a character's code is already its printer byte. Cyrillic would
// come out as two UTF-8 bytes per letter, so those parts are spelled in hex below.
std::string text(std::string_view ascii) { return hex_dump(ascii); }

// The test receipt's bytes, written out by hand from the layout rules.
const std::string kInit = "1B 40 1B 74 11";
// Size, bold and alignment go back to normal after a centred block. This must stay above kHeading
// and kSubheading, which copy it while the constants are initialised in order of definition.
const std::string kCenterEnd = "1D 21 00 1B 45 00 1B 61 00";
const std::string kHeading = "1B 61 01 1B 45 01 1D 21 11 " + text("Pelvarok Zaviv") + " 0A " + kCenterEnd;
const std::string kSubheading = "1B 61 01 " + text("Sinov cheki / ") + " 92 A5 E1 E2 AE A2 EB A9 20 E7 A5 AA 0A " + kCenterEnd;
const std::string kUzbekLatin = "4F 27 7A 62 65 6B 63 68 61 3A 20 6F 27 20 67 27 20 73 68 20 63 68 20 2D";
const std::string kUzbekCyrillic = "93 A7 A1 A5 AA E7 A0 3A 20 E3 20 AA 20 A3 20 E5";
// The data length 16 00 is low byte first: 19 bytes of data plus the 3 bytes 31 50 30 make 22, or
// hex 16.
const std::string kQr =
    "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 "
    "1D 28 6B 16 00 31 50 30 " + text("https://pelvarok.uz") + " 1D 28 6B 03 00 31 51 30 0A 1B 61 00";

// The 24 Latin characters, a space and the 8 of the first Cyrillic word would need 33 columns, one
// more than 32, hence the wrap. Both pair rows fill the width exactly: 19 + 8 + 5 and 4 + 18 + 10
// are 32.
TEST(TestReceipt, GoldenBytesOn58mmPaperWithCut) {
  const std::string expected =
      kInit + " " + kHeading + " " + kSubheading + " " + text(std::string(32, '-')) + " 0A " +
      // The Uzbek line wraps at 32: the second row begins with the Cyrillic word.
      kUzbekLatin + " 0A " + kUzbekCyrillic + " 0A " +
      text("Patir non 2 x 4 000" + std::string(8, ' ') + "8 000") + " 0A " +
      "1B 45 01 " + text("Jami" + std::string(18, ' ') + "8 000 so'm") + " 0A 1B 45 00 " +
      text(std::string(32, '-')) + " 0A " + text("Qog'oz: 58 mm, versiya 0.2.2") + " 0A " + kQr + " " +
      "1B 64 04 1D 56 42 00";
  PrinterSettings settings{"XP-58", 58, true, true, true};
  // Even with the drawer allowed, the test receipt is never a cash sale.
  EXPECT_EQ(hex_dump(render_receipt(make_test_document(58), render_options_for(settings, false))),
            hex_dump(hex_bytes(expected)));
}

TEST(TestReceipt, GoldenBytesOn80mmPaperWithoutCut) {
  const std::string expected =
      kInit + " " + kHeading + " " + kSubheading + " " + text(std::string(48, '-')) + " 0A " +
      kUzbekLatin + " 20 " + kUzbekCyrillic + " 0A " +
      text("Patir non 2 x 4 000" + std::string(24, ' ') + "8 000") + " 0A " +
      "1B 45 01 " + text("Jami" + std::string(34, ' ') + "8 000 so'm") + " 0A 1B 45 00 " +
      text(std::string(48, '-')) + " 0A " + text("Qog'oz: 80 mm, versiya 0.2.2") + " 0A " + kQr + " " +
      "1B 64 04";
  PrinterSettings settings{"TM-T20", 80, false, false, true};
  EXPECT_EQ(hex_dump(render_receipt(make_test_document(80), render_options_for(settings, false))),
            hex_dump(hex_bytes(expected)));
}

TEST(RenderOptionsFor, ColumnsByWidthAndDrawerOnlyForCashWhenAllowed) {
  struct Case {
    std::uint8_t width;
    bool cut, open_drawer, cash_sale;
    RenderOptions expected;
  };
  // The widths 0 and 59 show a threshold, not a match on 58 and 80: 59 already gets 48 columns.
  const Case cases[] = {
      {58, true, false, true, {32, true, false}},   // cash sale, drawer not allowed
      {80, false, true, false, {48, false, false}}, // drawer allowed, not a cash sale
      {80, true, true, true, {48, true, true}},
      {0, true, false, false, {32, true, false}},   // below 59 is narrow paper
      {59, true, false, false, {48, true, false}},
  };
  for (const auto& c : cases) {
    auto got = render_options_for(PrinterSettings{"P", c.width, c.cut, c.open_drawer, true}, c.cash_sale);
    EXPECT_EQ(got.columns, c.expected.columns) << int(c.width);
    EXPECT_EQ(got.cut, c.expected.cut) << int(c.width);
    EXPECT_EQ(got.open_drawer, c.expected.open_drawer) << int(c.width) << c.cash_sale;
  }
}

// ---- the road to the printer, with a backend that records ------------------

struct Job {
  std::string printer;
  std::string title;
  std::string bytes;
};

// Stands in for CUPS where the print system's own behaviour is not the point:
// it answers a fixed list, records each job and can refuse them.
class RecordingBackend final : public PrinterBackend {
 public:
  std::vector<PrinterInfo> list_system_printers() override {
    // Counting and the hook come before the list is copied out, so on_list runs in the middle of
    // the caller's request and could still change the answer.
    ++listings;
    if (on_list) on_list();
    return printers;
  }
  Result<void> submit_print_job(std::string_view printer, std::string_view title,
                                std::span<const std::uint8_t> bytes) override {
    if (refusal) return fail(*refusal);
    // The size is passed because the bytes contain zeros, for example in 1B 70 00, and a plain C
    // string would end there.
    jobs.push_back(Job{std::string(printer), std::string(title),
                       std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    return {};
  }

  std::vector<PrinterInfo> printers;
  std::optional<OfflineError> refusal;
  std::function<void()> on_list;
  int listings = 0;
  std::vector<Job> jobs;
};

// The argument order differs from PrinterInfo, where is_default comes before receipt_like:
// queue("Office", false, true) is the system default but not a receipt printer.
PrinterInfo queue(std::string system_name, bool receipt_like, bool is_default = false) {
  return PrinterInfo{std::move(system_name), "", "", is_default, PrinterState::kIdle, receipt_like};
}

Document sale_document() {
  Document doc;
  doc.lines = {CenterLine{"Non do'koni", true, false}, PairLine{"Patir non 2 x 4 000", "8 000", false},
               PairLine{"Jami", "8 000 so'm", true}};
  return doc;
}

class Printing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    auto backend = std::make_unique<RecordingBackend>();
    // Taken before the move, after which backend is null. AppState owns the object, so this
    // pointer is valid only while state_ lives.
    backend_ = backend.get();
    state_ = std::make_unique<AppState>(std::make_unique<MemorySecretStore>(), std::move(backend), std::move(*conn),
                                        std::nullopt, initial_update_status(""));
  }
  void TearDown() override {
    // Destroying a joinable thread ends the program, and these threads use state_, so they are
    // joined here, before the members are destroyed.
    for (auto& t : lockers_) t.join();
  }

  void save(const PrinterSettings& settings) {
    auto store = state_->store.lock();
    auto r = save_printer_settings(store.conn(), settings);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  std::optional<PrinterSettings> stored() {
    auto store = state_->store.lock();
    auto r = read_printer_settings(store.conn());
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed read is therefore
    // marked here and answered as nullopt, the same as nothing stored.
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }
  // Called from inside the backend: whether another thread can take the store
  // mutex now, that is whether the caller left it free while asking CUPS.
  bool store_is_free() {
    // The promise is shared because this function may give up waiting and return while the thread
    // is still blocked; the thread's copy keeps it alive until set_value. Another thread tries the
    // lock since the present one may be the holder.
    auto got = std::make_shared<std::promise<void>>();
    auto future = got->get_future();
    lockers_.emplace_back([this, got] {
      auto store = state_->store.lock();
      got->set_value();
    });
    // A free store answers at once; the 30 seconds are spent only when the lock stays held. The
    // blocked thread is joined later in TearDown.
    return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }

  // Members are destroyed in reverse order, so the directory outlives state_, whose open
  // connection uses a file in it.
  pelvarok::testing::TempDir dir_;
  RecordingBackend* backend_ = nullptr;
  std::unique_ptr<AppState> state_;
  std::vector<std::thread> lockers_;
};

TEST_F(Printing, CashSaleGoesToTheChosenQueueWithTheDrawerKick) {
  backend_->printers = {queue("Office", false, true), queue("XP-58", true)};
  save({"XP-58", 58, true, true, true});
  auto r = print_receipt(*state_, sale_document(), true);
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(backend_->jobs.size(), 1u);
  EXPECT_EQ(backend_->jobs[0].printer, "XP-58");
  EXPECT_EQ(backend_->jobs[0].title, "Pelvarok chek");
  EXPECT_EQ(hex_dump(backend_->jobs[0].bytes), hex_dump(render_receipt(sale_document(), {32, true, true})));
  // The comparison above uses the renderer itself and would follow any change in it. These literal
  // bytes pin the order drawer pulse, feed, cut.
  EXPECT_NE(backend_->jobs[0].bytes.find(hex_bytes("1B 70 00 19 FA 1B 64 04 1D 56 42 00")), std::string::npos);
}

TEST_F(Printing, DrawerOpensOnlyForCashOnATillThatAllowsIt) {
  backend_->printers = {queue("TM-T20", true)};
  struct Case {
    bool open_drawer, cash_sale, pulse;
  };
  const Case cases[] = {{false, true, false}, {true, false, false}, {true, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    save({"TM-T20", 80, false, c.open_drawer, true});
    backend_->jobs.clear();
    // An empty document leaves only the initial bytes and the job end, which makes the pulse the
    // sole difference between the cases.
    ASSERT_TRUE(print_receipt(*state_, Document{}, c.cash_sale).ok());
    ASSERT_EQ(backend_->jobs.size(), 1u);
    EXPECT_EQ(hex_dump(backend_->jobs[0].bytes),
              c.pulse ? "1B 40 1B 74 11 1B 70 00 19 FA 1B 64 04" : "1B 40 1B 74 11 1B 64 04")
        << "open_drawer=" << c.open_drawer << " cash_sale=" << c.cash_sale;
  }
}

TEST_F(Printing, TestReceiptNeverOpensTheDrawerAndFollowsTheWidth) {
  backend_->printers = {queue("XP-80", true)};
  save({"XP-80", 80, true, true, true});
  ASSERT_TRUE(print_test_page(*state_).ok());
  ASSERT_EQ(backend_->jobs.size(), 1u);
  EXPECT_EQ(hex_dump(backend_->jobs[0].bytes), hex_dump(render_receipt(make_test_document(80), {48, true, false})));
  EXPECT_NE(backend_->jobs[0].bytes.find("Qog'oz: 80 mm, versiya 0.2.2"), std::string::npos);
}

TEST_F(Printing, NoChosenPrinterPrintsNothing) {
  backend_->printers = {queue("Office", false, true)};  // nothing to guess
  const auto expected = make_error("no_printer", "Chek printeri tanlanmagan. Printer sozlamalarida tanlang");
  auto receipt = print_receipt(*state_, sale_document(), true);
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error(), expected);
  save({std::nullopt, 80, true, false, true});
  auto test_page = print_test_page(*state_);
  ASSERT_FALSE(test_page.ok());
  EXPECT_EQ(test_page.error(), expected);
  EXPECT_TRUE(backend_->jobs.empty());
}

TEST_F(Printing, AQueueMissingFromTheListIsReportedBeforeRendering) {
  // Queue names are matched exactly: neither another case nor a trailing space counts as the
  // chosen XP-58.
  backend_->printers = {queue("xp-58", true), queue("XP-58 ", true)};  // names differ by a byte
  save({"XP-58", 58, true, false, true});
  auto r = print_receipt(*state_, sale_document(), false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("printer_missing", "\u00ABXP-58\u00BB printeri topilmadi. Ulanganini tekshiring"));
  EXPECT_TRUE(backend_->jobs.empty());
}

TEST_F(Printing, APausedQueueStillGetsTheJob) {
  backend_->printers = {PrinterInfo{"XP-58", "", "", false, PrinterState::kPaused, true}};
  save({"XP-58", 58, false, false, true});
  ASSERT_TRUE(print_receipt(*state_, sale_document(), false).ok());
  EXPECT_EQ(backend_->jobs.size(), 1u);
}

TEST_F(Printing, TheBackendsRefusalIsAnsweredUnchanged) {
  backend_->printers = {queue("XP-58", true)};
  save({"XP-58", 58, true, false, true});
  backend_->refusal = make_error("print_failed", "Chop etilmadi: The printer or class is not accepting jobs.");
  auto r = print_receipt(*state_, sale_document(), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), *backend_->refusal);
}

TEST_F(Printing, FirstPrintGuessesSavesAndUsesTheReceiptPrinter) {
  backend_->printers = {queue("Office", false, true), queue("kassa58", true)};
  ASSERT_TRUE(print_receipt(*state_, sale_document(), false).ok());
  // The receipt-like queue was taken over the system default. Its name has 58 in it and the width
  // is 58, while B and XP-80 further down get 80. Cut starts on and the drawer off.
  EXPECT_EQ(stored(), (PrinterSettings{"kassa58", 58, true, false, true}));
  ASSERT_EQ(backend_->jobs.size(), 1u);
  EXPECT_EQ(backend_->jobs[0].printer, "kassa58");
  EXPECT_EQ(hex_dump(backend_->jobs[0].bytes), hex_dump(render_receipt(sale_document(), {32, true, false})));
}

TEST_F(Printing, ThePrintSystemIsNeverAskedWhileTheStoreIsHeld) {
  backend_->printers = {queue("XP-58", true)};
  std::vector<bool> free_while_listing;
  backend_->on_list = [&] { free_while_listing.push_back(store_is_free()); };
  // Nothing stored: the guess lists printers, then printing lists them again.
  ASSERT_TRUE(print_receipt(*state_, sale_document(), false).ok());
  auto listed = list_printers(*state_);
  ASSERT_TRUE(listed.ok());
  ASSERT_TRUE(print_test_page(*state_).ok());
  // Without this the loop below would pass on an empty vector.
  ASSERT_FALSE(free_while_listing.empty());
  for (std::size_t i = 0; i < free_while_listing.size(); ++i) EXPECT_TRUE(free_while_listing[i]) << "listing " << i;
}

TEST_F(Printing, SettingsSavedWhileThePrintersWereListedWin) {
  backend_->printers = {queue("XP-58", true)};
  // Another command saves the cashier's choice while this one asks CUPS for the guess.
  bool saved = false;
  backend_->on_list = [&] {
    // Printing can list the queues more than once, and only the first listing should act as the
    // other command.
    if (saved) return;
    saved = true;
    // The save is joined at once, so it is complete before the guess gets its list. If the caller
    // held the store while listing, this join would never return.
    std::thread([&] {
      auto store = state_->store.lock();
      EXPECT_TRUE(save_printer_settings(store.conn(), {"XP-58", 80, false, false, false}).ok());
    }).join();
  };
  ASSERT_TRUE(print_receipt(*state_, Document{}, false).ok());
  EXPECT_EQ(stored(), (PrinterSettings{"XP-58", 80, false, false, false})) << "the guess must not overwrite it";
  ASSERT_EQ(backend_->jobs.size(), 1u);
  EXPECT_EQ(hex_dump(backend_->jobs[0].bytes), "1B 40 1B 74 11 1B 64 04") << "printed with the saved settings: no cut";
}

TEST_F(Printing, ListPrintersAnswersTheListAndGuessedSettingsOnce) {
  backend_->printers = {queue("A", true), queue("B", true, true), queue("Office", false)};
  auto first = list_printers(*state_);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->printers, backend_->printers);
  // Both A and B look like receipt printers; B wins as the system default although A is listed
  // first.
  EXPECT_EQ(first->settings, (PrinterSettings{"B", 80, true, false, true}));
  EXPECT_EQ(backend_->listings, 1) << "the list taken for the answer also serves the guess";
  EXPECT_EQ(stored(), first->settings);

  // A stored choice stays even when its queue is gone.
  backend_->printers = {queue("A", true)};
  auto second = list_printers(*state_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->printers, backend_->printers);
  EXPECT_EQ(second->settings, first->settings);
}

TEST_F(Printing, WithoutAReceiptPrinterNothingIsStoredAndTheGuessRunsAgain) {
  backend_->printers = {queue("Office", false, true)};
  auto first = list_printers(*state_);
  ASSERT_TRUE(first.ok());
  // Defaults without a printer are answered but not stored, which lets the next call pick up XP-80
  // once it appears.
  EXPECT_EQ(first->settings, (PrinterSettings{std::nullopt, 80, true, false, true}));
  EXPECT_EQ(stored(), std::nullopt);
  backend_->printers.push_back(queue("XP-80", true));
  auto second = list_printers(*state_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->settings, (PrinterSettings{"XP-80", 80, true, false, true}));
}

TEST_F(Printing, AStoreFailureStopsBeforeAnyPrinting) {
  backend_->printers = {queue("XP-58", true)};
  {
    // The block releases the store before the calls below, which lock it themselves.
    auto store = state_->store.lock();
    ASSERT_TRUE(store.conn().exec("DROP TABLE app_cache").ok());
  }
  // The settings are read from app_cache, so its loss surfaces as SQLite's own message behind a
  // fixed prefix.
  const auto expected = make_error("storage_error", "Lokal baza xatosi: no such table: app_cache");
  auto receipt = print_receipt(*state_, sale_document(), true);
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error(), expected);
  auto listed = list_printers(*state_);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), expected);
  EXPECT_TRUE(backend_->jobs.empty());
}

}  // namespace
}  // namespace pelvarok
