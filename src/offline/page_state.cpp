#include "offline/page_state.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "records/command_args.hpp"

namespace pelvarok {
namespace {

OfflineError page_state_error(const sqlite::DbError& error) {
  return make_error("storage_error", "Sahifa holatini saqlab bo'lmadi: " + error.description);
}

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS page_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// The command's reader refuses these first, with their sizes.
bool fits(std::string_view key, const std::optional<std::string>& value) {
  return !key.empty() && key.size() <= kMaxPageStateKeyBytes && (!value || value->size() <= kMaxPageStateValueBytes);
}

}  // namespace

Result<std::unique_ptr<PageStateStore>> PageStateStore::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(page_state_error({SQLITE_CANTOPEN, "path contains a NUL byte"}));
  }
  // Born private; SQLite gives its journal the same mode.
  if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  (void)::chmod(path.c_str(), 0600);
  auto opened = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!opened) return fail(page_state_error(opened.error()));
  sqlite::Connection conn = std::move(opened).value();
  // journal_mode answers a row; exec steps past it.
  for (std::string_view sql : {std::string_view("PRAGMA journal_mode = DELETE"), std::string_view("PRAGMA synchronous = FULL"),
                               std::string_view("PRAGMA secure_delete = ON"), kSchema}) {
    if (auto r = conn.exec(sql); !r) return fail(page_state_error(r.error()));
  }
  if (auto r = conn.set_busy_timeout(5000); !r) return fail(page_state_error(r.error()));
  return std::unique_ptr<PageStateStore>(new PageStateStore(std::move(conn)));
}

Result<std::optional<std::string>> PageStateStore::read(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto stmt = conn_.prepare("SELECT value FROM page_state WHERE key = ?1");
  if (!stmt) return fail(page_state_error(stmt.error()));
  if (auto b = stmt->bind(1, key); !b) return fail(page_state_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(page_state_error(row.error()));
  if (!*row) return std::optional<std::string>{};
  auto value = stmt->get_text(0);
  if (!value) return fail(page_state_error(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<void> PageStateStore::write(std::string_view key, const std::optional<std::string>& value) {
  if (!fits(key, value)) return fail(make_error("invalid_args", "Sahifa holati uchun kalit yoki qiymat juda katta"));
  std::lock_guard lock(mutex_);
  auto done = value ? sqlite::execute_params(conn_, "INSERT OR REPLACE INTO page_state (key, value) VALUES (?1, ?2)",
                                             {std::string(key), *value})
                    : sqlite::execute_params(conn_, "DELETE FROM page_state WHERE key = ?1", {std::string(key)});
  if (!done) return fail(page_state_error(done.error()));
  return {};
}

Result<void> PageStateStore::keep_only(const Keep& keep) {
  std::lock_guard lock(mutex_);
  auto tx = sqlite::Transaction::begin(conn_, sqlite::Transaction::Kind::Immediate);
  if (!tx) return fail(page_state_error(tx.error()));
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  {
    auto stmt = conn_.prepare("SELECT key, value FROM page_state");
    if (!stmt) return fail(page_state_error(stmt.error()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(page_state_error(row.error()));
      if (!*row) break;
      auto key = stmt->get_text(0);
      if (!key) return fail(page_state_error(key.error()));
      auto value = stmt->get_text(1);
      if (!value) return fail(page_state_error(value.error()));
      auto kept = keep(*key, *value);
      if (!kept || *kept != *value) changes.emplace_back(std::move(*key), std::move(kept));
    }
  }
  for (const auto& [key, value] : changes) {
    auto done = value ? sqlite::execute_params(conn_, "UPDATE page_state SET value = ?2 WHERE key = ?1", {key, *value})
                      : sqlite::execute_params(conn_, "DELETE FROM page_state WHERE key = ?1", {key});
    if (!done) return fail(page_state_error(done.error()));
  }
  if (auto r = tx->commit(); !r) return fail(page_state_error(r.error()));
  return {};
}

}  // namespace pelvarok
