#include "shell/webview_data.hpp"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "offline/page_state.hpp"
#include "offline/sqlite.hpp"
#include "shell/app_config.hpp"

namespace pelvarok::shell {
namespace {

namespace fs = std::filesystem;

void make_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

// Folders 0700, files 0600, links left alone (and not followed).
void make_private_tree(const fs::path& root) {
  std::error_code ec;
  ::chmod(root.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      ::chmod(it->path().c_str(), 0700);
    } else if (fs::is_regular_file(status)) {
      ::chmod(it->path().c_str(), 0600);
    }
  }
}

// What an earlier version's WebKit kept under the user's own folders, readable
// by every local user: the page's local storage moves into the private folder
// (when nothing is there yet), the caches and anything else go.
void take_over_earlier_data(const fs::path& data) {
  const fs::path name{std::string(kPackageName)};
  const fs::path old_data = fs::path(g_get_user_data_dir()) / name;
  const fs::path old_cache = fs::path(g_get_user_cache_dir()) / name;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(old_data, ec)) && !fs::exists(data, ec)) {
    fs::rename(old_data, data, ec);
    if (!ec) make_private_tree(data);
  }
  fs::remove_all(old_data, ec);
  fs::remove_all(old_cache, ec);
}

// The keys under which the page keeps, in the core's page state, what an
// earlier version kept in the web view's local storage (an open attempt's
// bodies among it).
constexpr const char* kPageStateRows =
    "key IN ('zaviv.attempts', 'zaviv.owed.receipt', 'zaviv.owed.registrations')";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A local storage value as SQLite's hex() gives it: UTF-16, low byte first.
// None when it is not whole UTF-16: a surrogate without its pair, a unit cut
// short, or a U+0000, at which GLib stops (no value the page writes holds
// one: it writes JSON). The copies on the way are wiped: a value may hold a
// customer's phone.
std::optional<std::string> utf8_of_utf16_hex(std::string_view hex) {
  if (hex.size() % 4 != 0) return std::nullopt;
  std::vector<gunichar2> units(hex.size() / 4);
  for (std::size_t i = 0; i < units.size(); ++i) {
    int d[4];
    for (int k = 0; k < 4; ++k) {
      if ((d[k] = hex_digit(hex[4 * i + k])) < 0) return std::nullopt;
    }
    units[i] = static_cast<gunichar2>((d[2] << 12) | (d[3] << 8) | (d[0] << 4) | d[1]);
  }
  glong read = 0;
  glong written = 0;
  GError* error = nullptr;
  gchar* utf8 = g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), &read, &written, &error);
  sodium_memzero(units.data(), units.size() * sizeof(gunichar2));
  if (error != nullptr) g_error_free(error);
  if (utf8 == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (read == static_cast<glong>(units.size())) out.emplace(utf8, static_cast<std::size_t>(written));
  sodium_memzero(utf8, static_cast<std::size_t>(written));
  g_free(utf8);
  return out;
}

// One local storage file: the web view would remove the values later without
// overwriting them, and a forgotten phone order's customer would stay in its
// file. So they leave it here, its write-ahead log folded in and gone, the
// rows overwritten and the file rebuilt.
void take_page_state_out_of(const fs::path& file, const fs::path& page_state_file,
                            std::unique_ptr<PageStateStore>& page_state) {
  auto opened = sqlite::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
  if (!opened) return;
  sqlite::Connection& conn = *opened;
  if (!conn.exec("PRAGMA journal_mode = DELETE") || !conn.exec("PRAGMA secure_delete = ON")) return;
  bool found = false;
  bool kept = true;
  {
    auto rows = conn.prepare(std::string("SELECT key, hex(value) FROM ItemTable WHERE ") + kPageStateRows);
    if (!rows) return;
    for (;;) {
      auto row = rows->step();
      if (!row) return;
      if (!*row) break;
      found = true;
      auto key = rows->get_text(0);
      auto hex = rows->get_text(1);
      if (!key || !hex) return;
      std::optional<std::string> value = utf8_of_utf16_hex(*hex);
      wipe_secret(*hex);
      if (!value) continue;  // no value the page wrote
      if (!page_state) {
        if (auto store = PageStateStore::open(page_state_file.string())) page_state = std::move(*store);
      }
      bool taken = false;
      if (page_state) {
        auto had = page_state->read(*key);
        taken = had && (had->has_value() || page_state->write(*key, *value));
      }
      kept = kept && taken;
      wipe_secret(*value);
    }
  }
  if (!found || !kept) return;
  if (conn.exec(std::string("DELETE FROM ItemTable WHERE ") + kPageStateRows)) (void)conn.exec("VACUUM");
}

}  // namespace

void take_page_state_out_of_local_storage(const std::string& folder, const std::string& page_state_file) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::unique_ptr<PageStateStore> page_state;  // opened once a value is found
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code file_ec;
    if (it->path().extension() == ".localstorage" && fs::is_regular_file(it->symlink_status(file_ec))) {
      take_page_state_out_of(it->path(), page_state_file, page_state);
    }
  }
}

WebKitWebContext* private_web_context(const std::string& folder) {
  if (folder.empty()) return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  const fs::path root(folder);
  make_private_dir(root);
  take_over_earlier_data(root / "data");
  take_page_state_out_of_local_storage((root / "data" / "localstorage").string(),
                                       (root.parent_path() / std::string(kPageStateFileName)).string());
  make_private_dir(root / "data");
  make_private_dir(root / "cache");
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (root / "data").c_str(), "base-cache-directory",
                                      (root / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace pelvarok::shell
