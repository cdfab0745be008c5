// What the window keeps on disk is its user's alone. The real program with
// the real WebKit: after a start, a sign-in, a sale and the page writing to
// its local storage and IndexedDB, every file and folder the program keeps
// under the user's home is listed with its mode, and none may be read by
// another local user. What an earlier version's WebKit kept in its own folders
// under the home (readable by everyone) is taken over at the start: the
// page's local storage moved into the private folder, the rest removed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/device_calls.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::chrono::seconds kHung{120};

struct Kept {
  std::string path;  // under the home
  mode_t mode = 0;
  bool folder = false;
};

class WindowFiles : public RealProgramTest {
 protected:
  std::string home(const std::string& rest) const { return home_.path() + "/" + rest; }

  // Everything under the home but what the test's own peers keep there: the
  // keyring's files and runtime folder, and the log of the driver.
  std::vector<Kept> kept_under_home() const {
    std::vector<Kept> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home_.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string rel = fs::relative(it->path(), home_.path()).string();
      if (rel == "output.log" || rel == "run" || rel.starts_with("run/") || rel == ".local/share/keyrings" ||
          rel.starts_with(".local/share/keyrings/")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      all.push_back({rel, st.st_mode & 07777, S_ISDIR(st.st_mode)});
    }
    std::sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) { return a.path < b.path; });
    return all;
  }

  static std::string listing(const std::vector<Kept>& kept) {
    std::ostringstream out;
    for (const auto& k : kept) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(k.mode));
      out << mode << (k.folder ? " folder " : " file   ") << k.path << "\n";
    }
    return out.str();
  }

  bool exists(const std::string& rest) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(home(rest), ec));
  }

  // Whether the web view's local storage has reached the disk anywhere under the home.
  bool local_storage_on_disk() const {
    for (const auto& k : kept_under_home()) {
      std::string path = k.path;
      std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
      if (!k.folder && path.find("localstorage") != std::string::npos && path.ends_with(".localstorage")) return true;
    }
    return false;
  }
};

TEST_F(WindowFiles, EverythingTheWindowKeepsUnderTheHomeIsItsUsersAlone) {
  // An earlier version's WebKit data, as it left it: folders 0755, files 0644.
  for (const char* folder : {".local/share/pelvarok-desktop/localstorage", ".cache/pelvarok-desktop/WebKitCache"}) {
    fs::create_directories(home(folder));
  }
  write_file(home(".local/share/pelvarok-desktop/localstorage/earlier.localstorage"), "earlier local storage");
  write_file(home(".cache/pelvarok-desktop/WebKitCache/earlier"), "earlier cache");
  // The home's cache folder the test made is the user's own, as a desktop makes it.
  ::chmod(home(".cache").c_str(), 0700);
  for (const char* path : {".local/share/pelvarok-desktop", ".local/share/pelvarok-desktop/localstorage",
                           ".cache/pelvarok-desktop", ".cache/pelvarok-desktop/WebKitCache"}) {
    ::chmod(home(path).c_str(), 0755);
  }
  for (const char* path : {".local/share/pelvarok-desktop/localstorage/earlier.localstorage",
                           ".cache/pelvarok-desktop/WebKitCache/earlier"}) {
    ::chmod(home(path).c_str(), 0644);
  }

  ASSERT_TRUE(driver_->start_session());
  EXPECT_FALSE(exists(".local/share/pelvarok-desktop")) << "the earlier version's data stays in WebKit's folder";
  EXPECT_FALSE(exists(".cache/pelvarok-desktop")) << "the earlier version's cache stays";
  const std::string moved = ".local/share/uz.pelvarok.zaviv/webview/data/localstorage/earlier.localstorage";
  EXPECT_EQ(read_file(home(moved)), "earlier local storage") << "the page's local storage is moved";

  // A normal start: pairing, a sign-in, the grant, a sale uploaded.
  ASSERT_TRUE(invoke("device_pair", pairing_args(shop_.base_url())).contains("ok"));
  ASSERT_TRUE(invoke("device_sign_in", sign_in_args()).contains("ok"));
  ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, kHung)) << status();
  const json recorded = invoke(
      "journal_record_sale",
      {{"input",
        {{"client_sale_id", sale_id(1)},
         {"expected_total_amount", 500000},
         {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
         {"payments", json::array({{{"method", "cash"}, {"amount", 500000}, {"tendered_amount", 500000}}})}}}});
  ASSERT_TRUE(recorded.contains("ok")) << recorded;
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, kHung)) << status();

  // The page keeps something in its local storage and in IndexedDB.
  const json kept = driver_->page(R"JS(
    localStorage.setItem("zaviv-window-files", "kept by the page");
    await new Promise((resolve, reject) => {
      const open = indexedDB.open("zaviv-window-files", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("kept");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction("kept", "readwrite");
        tx.objectStore("kept").put("kept by the page", "one");
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      };
    });
    return "kept";
  )JS");
  ASSERT_EQ(kept, "kept") << kept;
  ASSERT_TRUE(eventually([&] { return local_storage_on_disk(); }, kHung))
      << "the local storage never reached the disk:\n" << listing(kept_under_home());

  const std::vector<Kept> all = kept_under_home();
  std::cout << "What the window keeps under the home, with its mode:\n" << listing(all);
  ASSERT_FALSE(all.empty());
  std::vector<Kept> open_to_others;
  for (const auto& k : all) {
    if ((k.mode & 077) != 0) open_to_others.push_back(k);
  }
  EXPECT_TRUE(open_to_others.empty()) << "readable by other users:\n" << listing(open_to_others);
  EXPECT_FALSE(exists(".local/share/pelvarok-desktop")) << "WebKit keeps data in its own folder:\n" << listing(all);
  EXPECT_FALSE(exists(".cache/pelvarok-desktop")) << "WebKit keeps a cache in its own folder:\n" << listing(all);
}

}  // namespace
}  // namespace pelvarok::testing
