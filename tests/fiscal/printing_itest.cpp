// Printing end to end: a private cupsd with raw queues on network "printers"
// that listen on 127.0.0.1, the real CUPS backend and a real store file.
#include "fiscal/printing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fiscal/printer_backend.hpp"
#include "fiscal/printers.hpp"
#include "keyring/secret_store.hpp"
#include "offline/db.hpp"
#include "state/app_state.hpp"
#include "support/cups_environment.hpp"
#include "support/hex_bytes.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::add_cups_environment;
using pelvarok::testing::CupsEnvironment;
using pelvarok::testing::hex_dump;
using pelvarok::testing::RawPrinter;

// One scheduler for the whole run. CUPS lists queues by name: "kitchen"
// (receipt-like) comes before "xp58" (receipt-like and the default), so the
// guess shows that the default wins over list order.
CupsEnvironment& cups = add_cups_environment({
    {"xp58", "kitchen", "office"},
    {{"kitchen", "kitchen", "Oshxona EPSON TM-T20"},
     {"office", "office", "Office laser"},
     {"xp58", "xp58", " Kassa XPrinter "}},
    {"lpadmin -d xp58", "cupsdisable office"},
});

// Returns a pointer into the list, null if the name is absent. The list must outlive it, and two
// results from one list can be compared by position.
const PrinterInfo* find(const std::vector<PrinterInfo>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PrinterInfo& p) { return p.system_name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Mixes the line kinds and includes characters outside ASCII, such as the number sign, the
// multiplication sign and the minus sign. The sums agree: 8 000 less 1 000 is 7 000, and 10 000
// paid leaves 3 000 change. Each call builds an equal document, so one can be printed and another
// rendered for comparison.
Document cash_sale() {
  Document doc;
  doc.lines = {CenterLine{"Non do'koni", true, true},
               CenterLine{"Chek №1042", false, false},
               DividerLine{},
               PairLine{"Patir non 2 \u00D7 4 000", "8 000", false},
               PairLine{"Chegirma", "\u22121 000", false},
               PairLine{"Jami", "7 000 so'm", true},
               TextLine{"Naqd: 10 000 \u00B7 Qaytim: 3 000", false},
               QrLine{"https://ofd.soliq.uz/check?t=UZ170703100123&r=1042&c=20240131120000&s=461729384752"},
               FeedLine{2}};
  return doc;
}

// Each test gets a new store and AppState, so settings do not leak between tests. The scheduler is
// shared, so job counts do carry over and must be compared with a count taken beforehand.
class PrintingWithCups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.ready());
    auto conn = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    // The backend is the real CUPS one and only the secret store is kept in memory. The connection
    // is moved in, so from here on the tests reach the store through state_.
    state_ = std::make_unique<AppState>(std::make_unique<MemorySecretStore>(), std::make_unique<CupsPrinterBackend>(),
                                        std::move(*conn), std::nullopt, initial_update_status(""));
  }

  // The lock is held only until this returns, so the print call that follows finds the store free.
  void save(const PrinterSettings& settings) {
    auto store = state_->store.lock();
    auto r = save_printer_settings(store.conn(), settings);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  // Asks for no jobs and no waiting time, which gives the count received so far.
  static std::size_t jobs_at(RawPrinter& printer) { return printer.wait_for_jobs(0, 0).size(); }

  pelvarok::testing::TempDir dir_;
  // Declared after dir_ so that it is destroyed first and closes the database before its directory
  // goes.
  std::unique_ptr<AppState> state_;
};

TEST_F(PrintingWithCups, ListShowsTheQueuesAndGuessesTheDefaultReceiptPrinter) {
  auto listed = list_printers(*state_);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  const auto& printers = listed->printers;
  ASSERT_EQ(printers.size(), 3u) << cups.cupsd().error_log();

  const PrinterInfo* xp58 = find(printers, "xp58");
  ASSERT_NE(xp58, nullptr);
  EXPECT_EQ(xp58->name, "Kassa XPrinter");
  EXPECT_TRUE(xp58->is_default);
  EXPECT_EQ(xp58->state, PrinterState::kIdle);
  EXPECT_TRUE(xp58->receipt_like);

  const PrinterInfo* office = find(printers, "office");
  ASSERT_NE(office, nullptr);
  EXPECT_FALSE(office->is_default);
  EXPECT_EQ(office->state, PrinterState::kPaused);
  EXPECT_FALSE(office->receipt_like);

  const PrinterInfo* kitchen = find(printers, "kitchen");
  ASSERT_NE(kitchen, nullptr);
  EXPECT_TRUE(kitchen->receipt_like) << "TM- in the description, lower-cased";
  // Both pointers lie in the same vector, so the differences are list positions. Kitchen coming
  // first proves that xp58 was chosen for being the default and not for its place.
  EXPECT_LT(kitchen - printers.data(), xp58 - printers.data()) << "kitchen is listed first";

  // The width of 58 follows from the digits in the queue name "xp58".
  const PrinterSettings guessed{"xp58", 58, true, false, true};
  EXPECT_EQ(listed->settings, guessed);
  // Taken only after list_printers has returned, since that call works on the same store.
  auto store = state_->store.lock();
  auto stored = read_printer_settings(store.conn());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, guessed) << "the guess is saved on the first listing";
}

// The other queues are checked too, because a job sent to the wrong printer would otherwise go
// unnoticed. Kitchen gets 1.5 s for a stray job to arrive.
TEST_F(PrintingWithCups, CashSaleReachesOnlyTheChosenQueueByteForByte) {
  save({"xp58", 58, true, true, true});
  const auto xp58_before = jobs_at(cups.printer("xp58"));
  const auto kitchen_before = jobs_at(cups.printer("kitchen"));
  const auto office_before = jobs_at(cups.printer("office"));

  auto r = print_receipt(*state_, cash_sale(), true);
  ASSERT_TRUE(r.ok()) << r.error().display();

  const auto jobs = cups.printer("xp58").wait_for_jobs(xp58_before + 1, 30000);
  ASSERT_EQ(jobs.size(), xp58_before + 1) << cups.cupsd().error_log();
  // 58 mm paper is rendered with a width of 32. Comparing hex dumps keeps a mismatch readable, as
  // the job holds control bytes.
  const std::string expected = render_receipt(cash_sale(), {32, true, true});
  EXPECT_EQ(hex_dump(jobs.back()), hex_dump(expected));
  // The explicit length 12 is needed because the sequence contains NUL bytes, at which a plain C
  // string would end. The literal is split after \x1B because the following d is a hex digit and
  // would be read as part of the escape.
  EXPECT_NE(jobs.back().find("\x1Bp\x00\x19\xFA\x1B" "d\x04\x1DV\x42\x00", 0, 12), std::string::npos)
      << "drawer kick, final feed and cut close the job";
  EXPECT_EQ(cups.printer("kitchen").wait_for_jobs(kitchen_before + 1, 1500).size(), kitchen_before);
  EXPECT_EQ(jobs_at(cups.printer("office")), office_before);
}

// Although the saved settings open the drawer, the expected bytes are rendered with both switches
// off, so a test page must not kick it. 80 mm paper gives a width of 48.
TEST_F(PrintingWithCups, TestReceiptOnEightyMillimetreSettings) {
  save({"kitchen", 80, false, true, true});
  const auto before = jobs_at(cups.printer("kitchen"));
  auto r = print_test_page(*state_);
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto jobs = cups.printer("kitchen").wait_for_jobs(before + 1, 30000);
  ASSERT_EQ(jobs.size(), before + 1) << cups.cupsd().error_log();
  EXPECT_EQ(hex_dump(jobs.back()), hex_dump(render_receipt(make_test_document(80), {48, false, false})));
}

TEST_F(PrintingWithCups, ADeletedQueueIsMissingButTheListStillAnswers) {
  // The test makes its own queue, because deleting one of the shared queues would break the other
  // tests.
  RawPrinter gone_printer;
  std::string out;
  ASSERT_TRUE(cups.cupsd().add_raw_queue("gone58", gone_printer.device_uri(), "POS-58 temporary", &out)) << out;
  save({"gone58", 58, true, false, true});
  // The settings are saved while the queue still exists, then the queue is removed, which leaves
  // them pointing at nothing.
  ASSERT_EQ(cups.cupsd().run_tool("lpadmin -x gone58", &out), 0) << out;

  auto r = print_receipt(*state_, cash_sale(), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("printer_missing", "\u00ABgone58\u00BB printeri topilmadi. Ulanganini tekshiring"));
  EXPECT_TRUE(gone_printer.wait_for_jobs(1, 1000).empty());

  auto listed = list_printers(*state_);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  EXPECT_EQ(find(listed->printers, "gone58"), nullptr);
  // Stored settings are returned as they are. A new guess would have picked xp58 and silently
  // moved receipts to another printer.
  EXPECT_EQ(listed->settings, (PrinterSettings{"gone58", 58, true, false, true})) << "stale settings are kept";
}

// Success means that CUPS took the job, not that paper came out. The count stays at its old value
// because the disabled queue sends nothing on to its printer.
TEST_F(PrintingWithCups, APausedQueueAcceptsTheJobAndHoldsIt) {
  save({"office", 80, true, false, true});
  const auto before = jobs_at(cups.printer("office"));
  auto r = print_receipt(*state_, cash_sale(), false);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(cups.printer("office").wait_for_jobs(before + 1, 1500).size(), before) << "held while paused";
}

// Both ways of printing must stop with the same error when the printer is null, and must not fall
// back to the default queue xp58. Summing the counts of the three queues shows a job at any of
// them.
TEST_F(PrintingWithCups, NoChosenPrinterSendsNothing) {
  save({std::nullopt, 80, true, true, true});
  const auto before = jobs_at(cups.printer("xp58")) + jobs_at(cups.printer("kitchen")) + jobs_at(cups.printer("office"));
  const auto expected = make_error("no_printer", "Chek printeri tanlanmagan. Printer sozlamalarida tanlang");
  auto receipt = print_receipt(*state_, cash_sale(), true);
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error(), expected);
  auto test_page = print_test_page(*state_);
  ASSERT_FALSE(test_page.ok());
  EXPECT_EQ(test_page.error(), expected);
  EXPECT_EQ(jobs_at(cups.printer("xp58")) + jobs_at(cups.printer("kitchen")) + jobs_at(cups.printer("office")), before);
}

}  // namespace
}  // namespace pelvarok
