/*
 * Pins down the record types on their own, without reading or writing JSON text: the spelling of
 * their enum values, the allowed moves between sale statuses and the values a freshly made record
 * holds. Each enum table runs both ways, from value to text and back, so a spelling changed on one
 * side alone fails. The refused spellings show that the reading functions answer with an empty
 * optional instead of picking a near match. The last test builds several records by aggregate
 * initialization, so reordering their members would disturb it too.
 */
#include "records/command_args.hpp"
#include "records/command_results.hpp"
#include "records/fiscal.hpp"
#include "records/offline.hpp"
#include "records/receipt_document.hpp"
#include "records/update_status.hpp"
#include "records/wire.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

// In the loops below only the first entry names EnumCase with its enum. Nested braces take no part
// in deducing the list's type, so that first entry fixes it for the ones after it.
template <class E>
struct EnumCase {
  E value;
  const char* text;
};

TEST(EnumTexts, EveryValueMapsToItsTextAndBack) {
  for (auto [v, t] : {EnumCase<GrantState>{GrantState::kActive, "active"}, {GrantState::kExpired, "expired"},
                      {GrantState::kClockRollback, "clock_rollback"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(grant_state_from_text(t), v);
  }
  for (auto [v, t] : {EnumCase<SaleStatus>{SaleStatus::kPending, "pending"}, {SaleStatus::kSending, "sending"},
                      {SaleStatus::kSynced, "synced"}, {SaleStatus::kConflict, "conflict"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(sale_status_from_text(t), v);
  }
  for (auto [v, t] : {EnumCase<UpdatePhase>{UpdatePhase::kIdle, "idle"}, {UpdatePhase::kChecking, "checking"},
                      {UpdatePhase::kSyncing, "syncing"}, {UpdatePhase::kDownloading, "downloading"},
                      {UpdatePhase::kInstalling, "installing"}, {UpdatePhase::kRestarting, "restarting"},
                      {UpdatePhase::kFailed, "failed"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(update_phase_from_text(t), v);
  }
  for (auto [v, t] : {EnumCase<Operation>{Operation::kSale, "sale"}, {Operation::kRefund, "refund"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(operation_from_text(t), v);
  }
  for (auto [v, t] : {EnumCase<OfdLevel>{OfdLevel::kNone, "none"}, {OfdLevel::kWarning, "warning"},
                      {OfdLevel::kCritical, "critical"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(ofd_level_from_text(t), v);
  }
  for (auto [v, t] : {EnumCase<PrinterState>{PrinterState::kIdle, "idle"}, {PrinterState::kPrinting, "printing"},
                      {PrinterState::kPaused, "paused"}, {PrinterState::kUnknown, "unknown"}}) {
    EXPECT_EQ(to_text(v), t);
    EXPECT_EQ(printer_state_from_text(t), v);
  }
}

TEST(EnumTexts, TextsMatchExactlyWithoutCaseFolding) {
  EXPECT_EQ(operation_from_text("Sale"), std::nullopt);
  EXPECT_EQ(sale_status_from_text("PENDING"), std::nullopt);
  EXPECT_EQ(grant_state_from_text(""), std::nullopt);
  // The trailing blank makes this an unknown text: nothing is trimmed before the comparison.
  EXPECT_EQ(update_phase_from_text("idle "), std::nullopt);
}

TEST(SaleStatusChanges, FollowTheJournalsStatusMachine) {
  using S = SaleStatus;
  const S all[] = {S::kPending, S::kSending, S::kSynced, S::kConflict};
  for (S from : all) {
    for (S to : all) {
      // Of the 16 pairs, 9 are allowed: the 4 that stay put, pending to sending, sending to each
      // of the other three, and conflict to synced. Synced can therefore be left for no other
      // status, and pending cannot jump straight to synced.
      bool expected = from == to || (from == S::kPending && to == S::kSending) ||
                      (from == S::kSending && to != S::kSending) || (from == S::kConflict && to == S::kSynced);
      EXPECT_EQ(sale_status_change_allowed(from, to), expected) << to_text(from) << " -> " << to_text(to);
    }
  }
}

TEST(RecordTypes, DefaultsAreTheAbsentValuesOfTheirReaders) {
  FiscalLine line;
  EXPECT_EQ(line.owner_type, 0);
  EXPECT_EQ(line.discount_amount, 0);
  EXPECT_EQ(line.vat_bp, 0);
  EXPECT_FALSE(line.units.has_value());
  FiscalSaleInput sale;
  EXPECT_EQ(sale.cash_amount, 0);
  EXPECT_EQ(sale.card_amount, 0);
  CenterLine center{"Pelvarok"};
  EXPECT_FALSE(center.bold);
  EXPECT_FALSE(center.big);
  Document doc{{center, DividerLine{}, FeedLine{3}}};
  EXPECT_EQ(doc.lines.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<DividerLine>(doc.lines[1]));
  DesktopStatus status;
  EXPECT_FALSE(status.device.has_value());
  EXPECT_EQ(status.update.phase, UpdatePhase::kIdle);
  CommandArgs args = PrintDocumentArgs{doc, true};
  EXPECT_TRUE(std::get<PrintDocumentArgs>(args).cash_sale);
  // A JSON value made from nullptr is JSON null, which is a present value and not a missing one.
  Session s{"t", nullptr};
  EXPECT_TRUE(s.me.is_null());
  ServerReply reply{204, "text/plain", "", std::nullopt};
  EXPECT_EQ(reply, (ServerReply{204, "text/plain", "", std::nullopt}));
}

}  // namespace
}  // namespace pelvarok
