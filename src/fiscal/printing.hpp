#pragma once
// The road from a receipt to paper: the settings are loaded (and, the first
// time, guessed) under the store mutex, which is released before anything is
// rendered or sent; the document is rendered for the paper width and goes to
// the chosen queue as one raw CUPS job titled "Pelvarok chek".

#include <cstdint>
#include <string_view>

#include "fiscal/receipt_document.hpp"
#include "fiscal/receipt_render.hpp"
#include "fiscal/records.hpp"

namespace pelvarok {

inline constexpr std::string_view kPrintJobTitle = "Pelvarok chek";
// Printed as the test receipt's QR code: the service's public home page.
inline constexpr std::string_view kServiceHomePage = "https://pelvarok.uz";

// 32 columns on 58 mm paper, 48 on 80 mm.
[[nodiscard]] unsigned columns_for_width(std::uint8_t width_mm);

// The drawer opens only for a cash sale on a till whose settings allow it.
[[nodiscard]] RenderOptions render_options_for(const PrinterSettings& settings, bool cash_sale);

// The fixed receipt that shows the cashier the paper width, the code page and a QR code.
[[nodiscard]] Document make_test_document(std::uint8_t width_mm);

}  // namespace pelvarok
