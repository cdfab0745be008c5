#pragma once
// A receipt document becomes the bytes of one raw ESC/POS job: text laid out
// by counting characters against the paper's column count, folded to what
// code page 866 can show and encoded one byte per character. Pure: reads
// nothing, writes nothing, cannot fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvarok {

struct Document;  // records/receipt_document.hpp

struct RenderOptions {
  unsigned columns = 48;     // characters per row at normal size: 32 (58 mm) or 48 (80 mm)
  bool cut = false;          // end with a partial cut
  bool open_drawer = false;  // pulse the cash drawer (already combined with "this is a cash sale")
};

// The whole job for one document.
[[nodiscard]] std::string render_receipt(const Document& document, const RenderOptions& options);

// Word-wraps text into rows of at most width characters (a width of 0 counts as 1).
// LF starts a new row; a word longer than the row is cut into width-sized pieces.
[[nodiscard]] std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// Left text with the right text flush against the right margin, on the left
// text's last row when both fit with a space between, else on a row of its own.
[[nodiscard]] std::vector<std::string> layout_pair(std::string_view left, std::string_view right,
                                                   std::size_t columns);

// What code page 866 can show in place of c; none when c is dropped (LF, CR).
[[nodiscard]] std::optional<char32_t> fold_printer_char(char32_t c);

// Folds every character, then maps each to its code page 866 byte; anything the
// page lacks, and every control character, prints as '?' so that no text can
// turn into a printer command.
[[nodiscard]] std::string encode_printer_text(std::string_view text);

// The byte blocks of each line kind, appended to out. The document renderer is
// built from these; they stand alone so each block can be checked on its own.
void append_center_line(std::string& out, std::string_view text, bool bold, bool big, unsigned columns);
void append_text_line(std::string& out, std::string_view text, bool bold, unsigned columns);
void append_pair_line(std::string& out, std::string_view left, std::string_view right, bool bold,
                      unsigned columns);
void append_divider_line(std::string& out, unsigned columns);
// Nothing at all for empty data or data over kMaxQrBytes.
void append_qr_line(std::string& out, std::string_view data);
// At most kMaxFeedLines lines.
void append_feed_line(std::string& out, unsigned lines);
// Drawer pulse (when asked), the final feed, the cut (when asked).
void append_job_end(std::string& out, bool open_drawer, bool cut);

inline constexpr std::size_t kMaxQrBytes = 700;
inline constexpr unsigned kMaxFeedLines = 10;

}  // namespace pelvarok
