/*
 * Checks how receipt printer settings are guessed from a queue list and kept as JSON in the
 * app_cache table. Loading ties the two together: it reads the stored row first, and only when
 * that gives no settings does it guess and save the guess. The store tests work on a database
 * opened in a temporary directory, and look at the raw row beside the API so that both the text
 * and the absence of a write are checked.
 */
#include "fiscal/printers.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "offline/db.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::TempDir;

// ---- the guess -----------------------------------------------------------

PrinterInfo queue(std::string system_name, bool receipt_like, bool is_default = false) {
  return PrinterInfo{std::move(system_name), "", "", is_default, PrinterState::kIdle, receipt_like};
}

// Being the default helps only a receipt-like queue: a default office printer is passed over and
// the first receipt-like queue wins. With no receipt-like queue there is no guess, even if a
// default exists.
TEST(GuessReceiptPrinter, PrefersTheDefaultThenListOrder) {
  EXPECT_EQ(guess_receipt_printer({}), std::nullopt);
  EXPECT_EQ(guess_receipt_printer({queue("Office", false, true)}), std::nullopt);
  EXPECT_EQ(guess_receipt_printer({queue("A", true), queue("B", true, true)}), "B");
  EXPECT_EQ(guess_receipt_printer({queue("Office", false, true), queue("A", true), queue("B", true)}), "A");
  EXPECT_EQ(guess_receipt_printer({queue("A", true), queue("B", true)}), "A");
}

// The digits 58 may stand anywhere in the name, so "kassa_580" also gives 58 mm. Other names, and
// no name at all, give 80.
TEST(DefaultPrinterSettings, WidthFollowsTheQueueName) {
  EXPECT_EQ(default_printer_settings(std::nullopt), (PrinterSettings{std::nullopt, 80, true, false, true}));
  EXPECT_EQ(default_printer_settings("XP-58"), (PrinterSettings{"XP-58", 58, true, false, true}));
  EXPECT_EQ(default_printer_settings("kassa_580"), (PrinterSettings{"kassa_580", 58, true, false, true}));
  EXPECT_EQ(default_printer_settings("TM-T20"), (PrinterSettings{"TM-T20", 80, true, false, true}));
}

// ---- the store -----------------------------------------------------------

class PrinterSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    conn_ = std::move(*opened);
  }

  // Bypasses save_printer_settings to plant text that it would not write. Replacing the row lets a
  // test call this repeatedly for the same key.
  void put_raw(const std::string& value) {
    auto r = sqlite::execute_params(conn_, "INSERT OR REPLACE INTO app_cache (key, value, updated_at_ms) VALUES (?1, ?2, 7)",
                                    {std::string("printer.settings"), value});
    ASSERT_TRUE(r.ok()) << r.error().description;
  }

  // The stored text, or "<none>".
  std::string stored() {
    auto s = conn_.prepare("SELECT value FROM app_cache WHERE key = 'printer.settings'");
    EXPECT_TRUE(s.ok());
    auto row = s->step();
    EXPECT_TRUE(row.ok());
    // A successful step still has to say whether it found a row; the column is read only if it
    // did.
    return *row ? *s->get_text(0) : "<none>";
  }

  std::int64_t stored_time() {
    auto s = conn_.prepare("SELECT updated_at_ms FROM app_cache WHERE key = 'printer.settings'");
    EXPECT_TRUE(s.ok() && *s->step());
    return *s->get_i64(0);
  }

  // Members are destroyed in reverse order, so conn_ goes before the directory that holds its
  // file. Keep dir_ declared first.
  TempDir dir_;
  sqlite::Connection conn_;
};

TEST_F(PrinterSettingsStore, SaveWritesCompactJsonAndReadsItBack) {
  const PrinterSettings settings{"XP-58", 58, false, true, false};
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(save_printer_settings(conn_, settings).ok());
  EXPECT_EQ(stored(), R"({"printer":"XP-58","width_mm":58,"cut":false,"open_drawer":true,"auto_print":false})");
  EXPECT_GE(stored_time(), before);
  // The minute of slack allows for a slow run while still catching a time in the wrong unit.
  EXPECT_LE(stored_time(), before + 60'000);
  auto read = read_printer_settings(conn_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, settings);
}

// Quotes, the backslash and the newline must be escaped in the JSON, while the Cyrillic letters
// stay as plain UTF-8. The check after the loop sees the awkward name because that was saved last.
TEST_F(PrinterSettingsStore, RoundTripsANullPrinterAndAwkwardNames) {
  for (const PrinterSettings& settings :
       {PrinterSettings{std::nullopt, 80, true, false, true}, PrinterSettings{"Kassa \"1\" \\ Чек\n", 80, true, true, true}}) {
    ASSERT_TRUE(save_printer_settings(conn_, settings).ok());
    auto read = read_printer_settings(conn_);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, settings);
  }
  EXPECT_EQ(stored(), R"({"printer":"Kassa \"1\" \\ Чек\n","width_mm":80,"cut":true,"open_drawer":true,"auto_print":true})");
  ASSERT_TRUE(save_printer_settings(conn_, PrinterSettings{std::nullopt, 80, true, false, true}).ok());
  EXPECT_EQ(stored(), R"({"printer":null,"width_mm":80,"cut":true,"open_drawer":false,"auto_print":true})");
}

// A refused save must leave the earlier row untouched, so the stored text is compared after each
// bad width. The values sit next to the two allowed ones and at both ends of the 8-bit range.
TEST_F(PrinterSettingsStore, OnlyWidths58And80AreSaved) {
  ASSERT_TRUE(save_printer_settings(conn_, PrinterSettings{"XP-58", 58, true, false, true}).ok());
  const std::string before = stored();
  for (std::uint8_t width : {0, 57, 59, 76, 79, 81, 255}) {
    auto r = save_printer_settings(conn_, PrinterSettings{"XP-80", width, true, false, true});
    // The cast makes the width print as a number; a uint8_t would be streamed as a character.
    ASSERT_FALSE(r.ok()) << int(width);
    EXPECT_EQ(r.error(), make_error("invalid_printer_settings", "Qog'oz kengligi 58 yoki 80 mm bo'lishi kerak"));
    EXPECT_EQ(stored(), before);
  }
  // Saving does not check that the queue exists; only the width is restricted.
  EXPECT_TRUE(save_printer_settings(conn_, PrinterSettings{"no such queue", 80, true, false, true}).ok());
}

// Bad text is not an error: the call succeeds with no settings, which lets loading fall back to a
// guess. One missing or mistyped field discards the whole record, and a width of 300, beyond 8
// bits, is refused instead of wrapping to 44.
TEST_F(PrinterSettingsStore, UnreadableStoredTextReadsAsNoSettings) {
  auto read = read_printer_settings(conn_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, std::nullopt);
  for (const char* text : {"{}", "not json", "[]", "null",
                           R"({"printer":"A","width_mm":80,"cut":true,"open_drawer":false})",
                           R"({"printer":1,"width_mm":80,"cut":true,"open_drawer":false,"auto_print":true})",
                           R"({"printer":"A","width_mm":300,"cut":true,"open_drawer":false,"auto_print":true})",
                           R"({"printer":"A","width_mm":80,"cut":"yes","open_drawer":false,"auto_print":true})"}) {
    put_raw(text);
    auto r = read_printer_settings(conn_);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, std::nullopt) << text;
  }
  // An absent printer and unknown keys are fine.
  put_raw(R"({"width_mm":58,"cut":false,"open_drawer":true,"auto_print":false,"extra":1})");
  EXPECT_EQ(*read_printer_settings(conn_), (PrinterSettings{std::nullopt, 58, false, true, false}));
}

// Stored settings win even though a receipt-like default is on offer, so a printer that is briefly
// gone does not lose its settings.
TEST_F(PrinterSettingsStore, LoadReturnsStoredSettingsEvenForAVanishedQueue) {
  ASSERT_TRUE(save_printer_settings(conn_, PrinterSettings{"gone", 58, false, false, false}).ok());
  auto loaded = load_printer_settings(conn_, {queue("XP-80", true, true)});
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, (PrinterSettings{"gone", 58, false, false, false}));
}

// A result without a printer is returned but not stored. That leaves the next load free to guess,
// as the second call shows when XP-58 appears. Storing the empty result would have fixed "no
// printer" for good.
TEST_F(PrinterSettingsStore, LoadGuessesAndSavesOnlyWhenAPrinterWasGuessed) {
  auto none = load_printer_settings(conn_, {queue("Office", false, true)});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, (PrinterSettings{std::nullopt, 80, true, false, true}));
  EXPECT_EQ(stored(), "<none>");

  auto guessed = load_printer_settings(conn_, {queue("Office", false, true), queue("XP-58", true)});
  ASSERT_TRUE(guessed.ok());
  EXPECT_EQ(*guessed, (PrinterSettings{"XP-58", 58, true, false, true}));
  EXPECT_EQ(stored(), R"({"printer":"XP-58","width_mm":58,"cut":true,"open_drawer":false,"auto_print":true})");

  // Once stored, a later list changes nothing.
  auto again = load_printer_settings(conn_, {queue("TM-T20", true, true)});
  EXPECT_EQ(*again, *guessed);
}

// The row exists but reads as no settings. It is left as it is while nothing can be guessed, and
// overwritten once a guess is made; here the default TM-T20 beats the earlier A.
TEST_F(PrinterSettingsStore, AnEmptyStoredObjectIsReplacedByTheGuess) {
  put_raw("{}");
  auto without = load_printer_settings(conn_, {});
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(*without, (PrinterSettings{std::nullopt, 80, true, false, true}));
  EXPECT_EQ(stored(), "{}");

  auto with = load_printer_settings(conn_, {queue("A", true), queue("TM-T20", true, true)});
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(*with, (PrinterSettings{"TM-T20", 80, true, false, true}));
  EXPECT_EQ(stored(), R"({"printer":"TM-T20","width_mm":80,"cut":true,"open_drawer":false,"auto_print":true})");
}

// Loading must pass on the read error. Treating it as "nothing stored" would hide a broken store
// behind a guess.
TEST_F(PrinterSettingsStore, StoreFailuresAreStorageErrors) {
  ASSERT_TRUE(conn_.exec("DROP TABLE app_cache").ok());
  const auto expected = make_error("storage_error", "Lokal baza xatosi: no such table: app_cache");
  auto read = read_printer_settings(conn_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), expected);
  auto loaded = load_printer_settings(conn_, {queue("XP-58", true)});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), expected);
  auto saved = save_printer_settings(conn_, PrinterSettings{"XP-58", 58, true, false, true});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), expected);
}

TEST_F(PrinterSettingsStore, AFailedSaveOfTheGuessIsReturned) {
  // A store that can be read but not written.
  ASSERT_TRUE(conn_.exec("CREATE TRIGGER no_cache_insert BEFORE INSERT ON app_cache "
                         "BEGIN SELECT RAISE(ABORT, 'cache is read-only'); END").ok());
  auto loaded = load_printer_settings(conn_, {queue("XP-58", true)});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), make_error("storage_error", "Lokal baza xatosi: cache is read-only"));
}

}  // namespace
}  // namespace pelvarok
