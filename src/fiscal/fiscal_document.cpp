/*
 * Turns one sale or refund input into the key of its stored row and into the JSON receipt for the
 * fiscal module. build_fiscal_receipt drives the work and returns at the first failure: key,
 * receipt-wide checks, each line through check_line and then item_of, money totals, and last the
 * refund reference. The functions share no state, so they may be called in any order. Totals are
 * summed in 128 bits and narrowed only after a range check, so a huge input is refused instead of
 * wrapping.
 */
#include "fiscal/fiscal_document.hpp"

#include <limits>

#include "fiscal/fiscal_text.hpp"

namespace pelvarok {
namespace {

// Wide enough for every sum and product of two signed 64-bit amounts.
__extension__ typedef __int128 Wide;

constexpr std::size_t kMaxLines = 1000;
// A longer name is cut to this many characters by item_of, not refused.
constexpr std::size_t kNameChars = 250;
constexpr std::int64_t kMaxChange = 10000;  // 100 so'm in tiyin

// Each refusal made here carries the same code, so callers can tell them apart only by the
// message.
OfflineError invalid(std::string_view message) { return make_error("fiscal_invalid", message); }

// Tests the layout "YYYY-MM-DD HH:MM:SS" position by position: 19 characters, fixed separators at
// indexes 4, 7, 10, 13 and 16, digits elsewhere. Month, day and hour ranges are not looked at.
bool is_receipt_time(std::string_view t) {
  if (t.size() != 19) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (i) {
      case 4:
      case 7:
        if (c != '-') return false;
        break;
      case 10:
        if (c != ' ') return false;
        break;
      case 13:
      case 16:
        if (c != ':') return false;
        break;
      default:
        if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

// Accepts 1 to 20 digits. The code's own size is passed as the expected length, which leaves only
// the digit test to decide.
bool is_package_code(std::string_view code) {
  if (code.empty() || code.size() > 20) return false;
  return fiscal_text::is_ascii_digits(code, code.size());
}

// Every line check of a fiscal receipt; none means the line is sound.
std::optional<OfflineError> check_line(const FiscalLine& line) {
  // The message starts with the line's name, so the reader knows which product card to correct.
  auto refuse = [&](std::string_view what) { return invalid(line.name + std::string(what)); };
  if (!fiscal_text::is_ascii_digits(line.spic, 17)) {
    return refuse(": MXIK kodi 17 raqam bo'lishi kerak (mahsulot kartasida to'ldiring)");
  }
  if (!is_package_code(line.package_code)) return refuse(": qadoq kodi yo'q (mahsulot kartasida to'ldiring)");
  if (line.qty < 1 || line.line_amount < 1) return refuse(": miqdor va summa musbat bo'lishi kerak");
  // A discount equal to the amount passes and gives a line with a net of 0.
  if (line.discount_amount < 0 || line.discount_amount > line.line_amount) return refuse(": chegirma summadan katta");
  // Rates are in hundredths of a percent and the receipt carries whole percents: 1200 passes as
  // 12, while 1250 is refused because 12.5 could not be written.
  if (line.vat_bp < 0 || line.vat_bp > 10000 || line.vat_bp % 100 != 0) {
    return refuse(": QQS stavkasi butun foiz bo'lishi kerak");
  }
  if (line.owner_type > 2) return refuse(": egalik turi noto'g'ri");
  return std::nullopt;
}

// Expects a line that check_line has accepted; it repeats none of those checks.
nlohmann::json item_of(const FiscalLine& line) {
  nlohmann::json item = nlohmann::json::object();
  item["Name"] = fiscal_text::first_chars(line.name, kNameChars);
  if (line.barcode && !line.barcode->empty()) item["Barcode"] = *line.barcode;
  item["Labels"] = nlohmann::json::array();
  item["SPIC"] = line.spic;
  item["Units"] = line.units.value_or(1);
  item["PackageCode"] = line.package_code;
  item["OwnerType"] = static_cast<std::uint64_t>(line.owner_type);
  item["Amount"] = line.qty;
  // Price holds the amount of the whole line before discount, not a unit price.
  // fiscal_receipt_total adds up the same line_amount without multiplying by qty, so the two must
  // keep the same meaning.
  item["Price"] = line.line_amount;
  item["Discount"] = line.discount_amount;
  item["Other"] = 0;
  item["VATPercent"] = line.vat_bp / 100;
  // VAT is taken from what remains after the discount.
  item["VAT"] = contained_vat(line.line_amount - line.discount_amount, line.vat_bp);
  return item;
}

// Relies on the caller having refused negative amounts. Only pure cash gives 1 and only pure card
// gives 2; a receipt paid with both gives 4.
int payment_type(std::int64_t cash, std::int64_t card) {
  if (cash > 0 && card == 0) return 1;
  if (card > 0 && cash == 0) return 2;
  return 4;
}

}  // namespace

// The net already includes the tax, so the divisor is 10000 + vat_bp: 112000 at 1200 gives 112000
// * 1200 / 11200 = 12000. Division drops the fraction, so 100 at 1200 gives 10.
std::int64_t contained_vat(std::int64_t net, std::int64_t vat_bp) {
  if (net == 0 || vat_bp == 0) return 0;
  const Wide product = static_cast<Wide>(net) * vat_bp;
  return static_cast<std::int64_t>(product / (10000 + vat_bp));
}

// A refund is keyed by return_id alone. A sale must have no return_id and exactly one of order_id
// and client_sale_id; comparing the two has_value() results refuses both "neither" and "both".
Result<std::string> fiscal_doc_key(const FiscalSaleInput& input) {
  if (input.operation == Operation::kRefund) {
    if (input.return_id) return "refund:" + *input.return_id;
  } else if (!input.return_id && input.order_id.has_value() != input.client_sale_id.has_value()) {
    return input.order_id ? "sale:" + *input.order_id : "offline:" + *input.client_sale_id;
  }
  return fail(invalid(
      "Hujjat aniqlanmadi: savdo uchun order_id yoki client_sale_id, qaytarish uchun return_id kerak"));
}

Result<std::int64_t> fiscal_receipt_total(const FiscalSaleInput& input) {
  Wide total = 0;
  for (const auto& line : input.lines) {
    total += static_cast<Wide>(line.line_amount) - line.discount_amount;
  }
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return fail(invalid("Chek summasi juda katta"));
  }
  return static_cast<std::int64_t>(total);
}

Result<nlohmann::json> build_fiscal_receipt(const FiscalSaleInput& input) {
  // The key itself is dropped here; the call only refuses an input that could not be identified.
  if (auto key = fiscal_doc_key(input); !key) return fail(std::move(key).error());
  if (input.lines.empty()) return fail(invalid("Chekda mahsulot yo'q"));
  if (input.lines.size() > kMaxLines) return fail(invalid("Chekda juda ko'p qator"));
  if (!is_receipt_time(input.time)) return fail(invalid("Chek vaqti noto'g'ri"));
  if (input.cash_amount < 0 || input.card_amount < 0) return fail(invalid("To'lov summasi manfiy bo'lmaydi"));

  nlohmann::json items = nlohmann::json::array();
  for (const auto& line : input.lines) {
    if (auto refused = check_line(line)) return fail(std::move(*refused));
    items.push_back(item_of(line));
  }

  auto total = fiscal_receipt_total(input);
  if (!total) return fail(std::move(total).error());
  // Both parts are known to be non-negative, so only the upper limit needs a check.
  const Wide paid = static_cast<Wide>(input.cash_amount) + input.card_amount;
  if (paid > std::numeric_limits<std::int64_t>::max()) return fail(invalid("To'lov summasi juda katta"));
  if (paid < *total) return fail(invalid("Qabul qilingan pul chek summasidan kam"));
  // Paying up to kMaxChange over the total is tolerated: for a total of 1500000, 1510000 passes
  // and 1510001 is refused.
  if (paid - *total > kMaxChange) {
    return fail(invalid("Qabul qilingan pul chek summasidan 100 so'mdan ortiq (qaytim chekka kirmaydi)"));
  }

  nlohmann::json document = nlohmann::json::object();
  document["Time"] = input.time;
  document["ReceivedCash"] = input.cash_amount;
  document["ReceivedCard"] = input.card_amount;
  document["Type"] = 0;
  document["Operation"] = input.operation == Operation::kRefund ? 1 : 0;
  document["PaymentType"] = payment_type(input.cash_amount, input.card_amount);
  document["Items"] = std::move(items);

  // The refund reference and the operation must agree: a sale carrying one is refused, and so is a
  // refund without one.
  if (input.operation == Operation::kSale) {
    if (input.refund) return fail(invalid("Savdo chekida qaytarish ma'lumoti bo'lmaydi"));
  } else {
    if (!input.refund) return fail(invalid("Qaytarish uchun asl fiskal chek kerak"));
    const RefundRef& ref = *input.refund;
    if (!fiscal_text::is_ascii_digits(ref.fiscal_sign, 12) || !fiscal_text::is_ascii_digits(ref.fiscal_time, 14) ||
        ref.receipt_seq < 1) {
      return fail(invalid("Asl fiskal chek ma'lumoti noto'g'ri"));
    }
    document["RefundInfo"] = {{"TerminalID", ref.terminal_id},
                              {"ReceiptSeq", ref.receipt_seq},
                              {"DateTime", ref.fiscal_time},
                              {"FiscalSign", ref.fiscal_sign}};
  }
  return document;
}

std::string write_fiscal_receipt(const nlohmann::json& document) {
  // The replace handler substitutes invalid UTF-8, for example in a product name, where the
  // default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pelvarok
