#include "shell/webview_data.hpp"

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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

}  // namespace

WebKitWebContext* private_web_context(const std::string& folder) {
  if (folder.empty()) return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  const fs::path root(folder);
  make_private_dir(root);
  take_over_earlier_data(root / "data");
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
