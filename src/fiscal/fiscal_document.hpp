#pragma once
// A receipt to fiscalise becomes two things here: its document key (which
// makes registration idempotent) and the receipt document sent to the fiscal
// module, built only after every rule of a fiscal receipt holds. Pure: no
// store, network or clock.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

// "refund:" + return_id, "sale:" + order_id or "offline:" + client_sale_id.
Result<std::string> fiscal_doc_key(const FiscalSaleInput& input);

// Checks the input in a fixed order (the first failing rule answers) and
// gives the document. Objects of a nlohmann::json keep their keys in
// ascending byte order, which is the order the module's document needs.
Result<nlohmann::json> build_fiscal_receipt(const FiscalSaleInput& input);

// The sum over the lines of line_amount - discount_amount; fiscal_invalid when
// it does not fit a signed 64-bit amount.
Result<std::int64_t> fiscal_receipt_total(const FiscalSaleInput& input);

// The document's compact text, as stored and sent.
[[nodiscard]] std::string write_fiscal_receipt(const nlohmann::json& document);

// The VAT contained in a net amount at vat_bp hundredths of a percent.
[[nodiscard]] std::int64_t contained_vat(std::int64_t net, std::int64_t vat_bp);

}  // namespace pelvarok
