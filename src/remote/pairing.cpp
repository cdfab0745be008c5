#include "remote/pairing.hpp"

#include "offline/db.hpp"
#include "offline/grant_clock.hpp"

namespace pelvarok {
namespace {

using sqlite::Value;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point starting at text[i] and its length in bytes; a byte that
// does not start a valid sequence is taken as itself (never white space).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return {0xfffd, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(text[i + k]);
    if ((cb & 0xc0) != 0x80) return {0xfffd, 1};
    c = (c << 6) | (cb & 0x3f);
  }
  return {c, len};
}

// Where the last code point of text[0, end) starts.
std::size_t last_code_point_start(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
  return i;
}

bool is_loopback_host(std::string_view rest) {
  const std::string_view host = rest.substr(0, rest.find(':'));
  if (host == "127.0.0.1") return true;
  if (host.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = host[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != "localhost"[i]) return false;
  }
  return true;
}

template <class T>
Result<T> store_error(const sqlite::DbError& e) {
  return fail(map_guard_error(e));
}

}  // namespace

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
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':';
    if (!ok) return fail(err_invalid_base_url());
  }
  if (rest.front() == '-' || rest.front() == '.' || rest.front() == ':') return fail(err_invalid_base_url());
  if (plain_http && !is_loopback_host(rest)) return fail(err_invalid_base_url());
  return std::string(s);
}

StoreGuard lock_store(StoreLock& lock) { return lock.lock(); }

Result<std::optional<DeviceContext>> load_device_context(sqlite::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, register_id, register_name, "
      "paired_at_ms FROM device_context WHERE id = 1");
  if (!stmt) return store_error<std::optional<DeviceContext>>(stmt.error());
  auto row = stmt->step();
  if (!row) return store_error<std::optional<DeviceContext>>(row.error());
  if (!*row) return std::optional<DeviceContext>();
  DeviceContext d;
  std::string* texts[] = {&d.base_url,    &d.device_id, &d.tenant_id,   &d.tenant_slug,
                          &d.tenant_name, &d.branch_id, &d.register_id, &d.register_name};
  for (int i = 0; i < 8; ++i) {
    auto t = stmt->get_text(i);
    if (!t) return store_error<std::optional<DeviceContext>>(t.error());
    *texts[i] = std::move(*t);
  }
  auto at = stmt->get_i64(8);
  if (!at) return store_error<std::optional<DeviceContext>>(at.error());
  d.paired_at_ms = *at;
  return std::optional<DeviceContext>(std::move(d));
}

Result<void> insert_device_context(sqlite::Connection& conn, const DeviceContext& d) {
  auto r = sqlite::execute_params(
      conn,
      "INSERT INTO device_context (id, base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, "
      "register_id, register_name, paired_at_ms) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {Value(d.base_url), Value(d.device_id), Value(d.tenant_id), Value(d.tenant_slug), Value(d.tenant_name),
       Value(d.branch_id), Value(d.register_id), Value(d.register_name), Value(d.paired_at_ms)});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<std::optional<std::string>> load_pinned_grant_key(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT grant_public_key FROM device_context WHERE id = 1");
  if (!stmt) return store_error<std::optional<std::string>>(stmt.error());
  auto row = stmt->step();
  if (!row) return store_error<std::optional<std::string>>(row.error());
  if (!*row) return std::optional<std::string>();
  auto key = stmt->get_opt_text(0);
  if (!key) return store_error<std::optional<std::string>>(key.error());
  return std::move(*key);
}

Result<void> pin_grant_key(sqlite::Connection& conn, std::string_view key_text) {
  auto r = sqlite::execute_params(
      conn, "UPDATE device_context SET grant_public_key = ?1 WHERE id = 1 AND grant_public_key IS NULL",
      {Value(std::string(key_text))});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<std::optional<std::string>> read_cache_value(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM app_cache WHERE key = ?1");
  if (!stmt) return store_error<std::optional<std::string>>(stmt.error());
  if (auto b = stmt->bind(1, key); !b) return store_error<std::optional<std::string>>(b.error());
  auto row = stmt->step();
  if (!row) return store_error<std::optional<std::string>>(row.error());
  if (!*row) return std::optional<std::string>();
  auto value = stmt->get_text(0);
  if (!value) return store_error<std::optional<std::string>>(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<void> cache_profile(sqlite::Connection& conn, const nlohmann::json& profile) {
  std::string text;
  try {
    text = profile.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(error_from_json_failure(e.what()));
  }
  auto r = sqlite::execute_params(conn,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('me', ?1, ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                                  "updated_at_ms = excluded.updated_at_ms",
                                  {Value(std::move(text)), Value(wall_clock_ms())});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

}  // namespace pelvarok
