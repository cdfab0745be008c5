/*
 * Brings a typed shop address into its one stored form or refuses it. normalize_base_url trims,
 * strips slashes, splits off the scheme and then checks the rest byte by byte; it repairs nothing
 * beyond the two ends. Trimming decodes UTF-8 by hand, forwards from the start and backwards from
 * the end, so that it removes whole code points.
 */
#include "remote/pairing.hpp"

namespace pelvarok {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point starting at text[i] and its length in bytes; a byte that
// does not start a valid sequence is taken as itself (never white space).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  // The top bits of the lead byte give the length; 0 marks a continuation byte or an impossible
  // lead.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return {0xfffd, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(text[i + k]);
    if ((cb & 0xc0) != 0x80) return {0xfffd, 1};
    // Each continuation byte adds six bits: E2 80 89 goes from 0x2 to 0x80 to 0x2009, a thin
    // space.
    c = (c << 6) | (cb & 0x3f);
  }
  return {c, len};
}

// Where the last code point of text[0, end) starts.
std::size_t last_code_point_start(std::string_view text, std::size_t end) {
  // Needs end above 0. Steps back over at most three continuation bytes, the most a UTF-8 sequence
  // can have.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
  return i;
}

bool is_loopback_host(std::string_view rest) {
  // The port is cut off first, so "LocalHost:8080" is compared as "LocalHost" and matches without
  // regard to ASCII case.
  const std::string_view host = rest.substr(0, rest.find(':'));
  if (host == "127.0.0.1") return true;
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = host[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != "localhost"[i]) return false;
  }
  return true;
}

}  // namespace

// The result is a view into text, which must outlive it; text of nothing but white space gives an
// empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = code_point_at(text, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = last_code_point_start(text, end);
    auto [c, len] = code_point_at(text, start);
    // The code point must end exactly at end. After a space followed by a stray 0x80, the step
    // back lands on the space, whose length 1 does not reach end, so trimming stops and the stray
    // byte stays.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

OfflineError err_invalid_base_url() {
  return make_error("invalid_base_url", "Manzil noto'g'ri. Masalan: https://dokon.pelvarok.uz");
}

Result<std::string> normalize_base_url(std::string_view text) {
  std::string_view s = trim_white_space(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::string_view rest;
  bool plain_http = false;
  if (s.starts_with("https://")) {
    rest = s.substr(8);
  } else if (s.starts_with("http://")) {
    rest = s.substr(7);
    plain_http = true;
  } else {
    return fail(err_invalid_base_url());
  }
  if (rest.empty() || rest.size() > 253) return fail(err_invalid_base_url());
  // With "/", "?" and "@" not allowed, an address with a path, a query or a user name is refused
  // rather than shortened.
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':';
    if (!ok) return fail(err_invalid_base_url());
  }
  if (rest.front() == '-' || rest.front() == '.' || rest.front() == ':') return fail(err_invalid_base_url());
  if (plain_http && !is_loopback_host(rest)) return fail(err_invalid_base_url());
  // Copied, since s still points into the caller's text.
  return std::string(s);
}

StoreGuard lock_store(StoreLock& lock) { return lock.lock(); }

}  // namespace pelvarok
