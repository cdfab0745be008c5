#include "offline/page_state.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "offline/page_state_files.hpp"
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

// SQLite's word for a file that is no database of its own, or a damaged one:
// only these set the file aside (a locked or unreadable file is left alone).
bool damaged(const sqlite::DbError& error) { return error.code == SQLITE_NOTADB || error.code == SQLITE_CORRUPT; }

// A pragma's one number; 0 when it answers no row.
sqlite::DbResult<std::int64_t> read_number(sqlite::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::int64_t{0};
  return stmt->get_i64(0);
}

struct Opened {
  sqlite::Connection conn;
  bool read_only = false;
};

sqlite::DbResult<Opened> open_file(const std::string& path) {
  // The file is there, the till's own and 0600 (page_state_files); SQLite gives its journal the same mode.
  auto opened = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX);
  if (!opened) return fail(opened.error());
  Opened out{std::move(opened).value()};
  sqlite::Connection& conn = out.conn;
  // journal_mode answers a row; exec steps past it. A VACUUM's copy stays in
  // memory.
  for (std::string_view sql :
       {std::string_view("PRAGMA journal_mode = DELETE"), std::string_view("PRAGMA synchronous = FULL"),
        std::string_view("PRAGMA secure_delete = ON"), std::string_view("PRAGMA temp_store = MEMORY")}) {
    if (auto r = conn.exec(sql); !r) return fail(r.error());
  }
  if (auto r = conn.set_busy_timeout(5000); !r) return fail(r.error());
  // A truncated file may open and even read its first page: the check walks
  // every page it names.
  {
    auto check = conn.prepare("PRAGMA quick_check(1)");
    if (!check) return fail(check.error());
    auto row = check->step();
    if (!row) return fail(row.error());
    auto verdict = *row ? check->get_text(0) : sqlite::DbResult<std::string>(std::string("no answer"));
    if (!verdict) return fail(verdict.error());
    if (*verdict != "ok") return fail(sqlite::DbError{SQLITE_CORRUPT, "quick_check: " + *verdict});
  }
  // An immutable file opens read-only: what it holds is read, nothing is written to it.
  out.read_only = sqlite3_db_readonly(conn.raw(), "main") == 1;
  if (out.read_only) return out;
  // A new file gives back what a removed value held (set before its table is made).
  if (auto r = conn.exec("PRAGMA auto_vacuum = INCREMENTAL"); !r) return fail(r.error());
  if (auto r = conn.exec(kSchema); !r) return fail(r.error());
  // The file's own id, which every journal of it carries (page_state_files); a file made before it had none.
  {
    auto id = read_number(conn, "PRAGMA application_id");
    if (!id) return fail(id.error());
    if (*id == 0) {
      std::int32_t fresh = 0;
      while (fresh == 0) randombytes_buf(&fresh, sizeof fresh);
      if (auto r = conn.exec("PRAGMA application_id = " + std::to_string(fresh)); !r) return fail(r.error());
    }
  }
  // A file made before the page state gave pages back: rebuilt once.
  auto vacuum_mode = read_number(conn, "PRAGMA auto_vacuum");
  if (!vacuum_mode) return fail(vacuum_mode.error());
  if (*vacuum_mode != 2) {
    if (auto r = conn.exec("VACUUM"); !r) return fail(r.error());
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<PageStateStore>> PageStateStore::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(page_state_error({SQLITE_CANTOPEN, "path contains a NUL byte"}));
  }
  using page_state_files::say;
  auto cleared = page_state_files::clear_the_way(path);
  if (!cleared) return fail(page_state_error({SQLITE_CANTOPEN, "the page state file's place is not the till's own"}));
  std::vector<std::string> aside = std::move(cleared->set_aside);
  auto opened = open_file(path);
  if (!opened && damaged(opened.error())) {
    auto moved = page_state_files::set_aside_damaged(path);
    if (!moved) {
      say("the page state file could not be opened (" + opened.error().description + ") nor set aside");
      return fail(page_state_error(opened.error()));
    }
    aside.push_back(moved->name);
    say("the page state file could not be opened (" + opened.error().description + "): set aside as " +
        moved->name +
        (moved->kept ? ", keeping only what the till owes that could still be read from it,"
                     : " and removed, as nothing the till owes could be read from it,") +
        " and a new one made; what the page kept before may be lost");
    cleared = page_state_files::clear_the_way(path);
    if (!cleared) return fail(page_state_error({SQLITE_CANTOPEN, "the page state file's place is not the till's own"}));
    aside.insert(aside.end(), cleared->set_aside.begin(), cleared->set_aside.end());
    opened = open_file(path);
  }
  if (!opened) {
    say("the page state file could not be opened: " + opened.error().description);
    return fail(page_state_error(opened.error()));
  }
  if (!page_state_files::still_the_same(path, *cleared)) {
    say("the page state file changed while it was opened");
    return fail(page_state_error({SQLITE_CANTOPEN, "the page state file changed while it was opened"}));
  }
  std::unique_ptr<PageStateStore> store(new PageStateStore(std::move(opened->conn)));
  if (!aside.empty()) {
    std::string names;
    for (const auto& name : aside) names += (names.empty() ? "" : ", ") + name;
    store->set_aside_ = std::move(names);
  }
  store->read_only_ = opened->read_only;
  if (store->read_only_) {
    store->failure_ = page_state_error({SQLITE_READONLY, "attempt to write a readonly database"}).message;
    page_state_files::say("the page state file is read-only: what the page keeps lasts for this run only");
  }
  if (auto counted = store->count_kept(); !counted) return fail(std::move(counted).error());
  return store;
}

Result<void> PageStateStore::count_kept() {
  kept_bytes_.clear();
  total_bytes_ = 0;
  // A read-only file opened before its table was made holds none.
  auto stmt = conn_.prepare(
      "SELECT key, length(CAST(value AS BLOB)) FROM page_state WHERE EXISTS "
      "(SELECT 1 FROM sqlite_schema WHERE name = 'page_state')");
  if (!stmt) {
    if (read_only_) return {};
    return fail(page_state_error(stmt.error()));
  }
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(page_state_error(row.error()));
    if (!*row) break;
    auto key = stmt->get_text(0);
    auto bytes = stmt->get_i64(1);
    if (!key || !bytes) return fail(page_state_error(!key ? key.error() : bytes.error()));
    total_bytes_ += static_cast<std::size_t>(*bytes);
    kept_bytes_.emplace(std::move(*key), static_cast<std::size_t>(*bytes));
  }
  return {};
}

Result<std::optional<std::string>> PageStateStore::read(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto stmt = conn_.prepare("SELECT value FROM page_state WHERE key = ?1");
  if (!stmt) {
    // A read-only file that never held the table keeps nothing.
    if (read_only_ && kept_bytes_.empty()) return std::optional<std::string>{};
    return fail(page_state_error(stmt.error()));
  }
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
  if (value) {
    auto over = [&] {
      const auto it = kept_bytes_.find(key);
      const std::size_t before = it != kept_bytes_.end() ? it->second : 0;
      if (it == kept_bytes_.end() && kept_bytes_.size() >= kMaxPageStateKeys) {
        return std::optional<OfflineError>(make_error(
            "page_state_full", "Sahifa holati to'ldi: " + std::to_string(kMaxPageStateKeys) + " tadan ortiq kalit saqlanmaydi"));
      }
      if (total_bytes_ - before + value->size() > kMaxPageStateTotalBytes) {
        return std::optional<OfflineError>(
            make_error("page_state_full", "Sahifa holati to'ldi: qiymatlar jami " +
                                              std::to_string(kMaxPageStateTotalBytes / (1024 * 1024)) +
                                              " MiB dan oshmaydi"));
      }
      return std::optional<OfflineError>();
    };
    // The counts kept in memory decide at once; a refusal is made only on what the file holds now.
    if (over()) {
      if (auto counted = count_kept(); !counted) {
        note_write(key, counted.error());
        return fail(std::move(counted).error());
      }
      if (auto refused = over()) {
        note_write(key, refused);
        return fail(std::move(*refused));
      }
    }
  }
  auto done = value ? sqlite::execute_params(conn_, "INSERT OR REPLACE INTO page_state (key, value) VALUES (?1, ?2)",
                                             {std::string(key), *value})
                    : sqlite::execute_params(conn_, "DELETE FROM page_state WHERE key = ?1", {std::string(key)});
  if (!done) {
    auto error = page_state_error(done.error());
    note_write(key, error);
    return fail(std::move(error));
  }
  if (auto it = kept_bytes_.find(key); it != kept_bytes_.end()) {
    total_bytes_ -= it->second;
    kept_bytes_.erase(it);
  }
  if (value) {
    kept_bytes_.emplace(std::string(key), value->size());
    total_bytes_ += value->size();
  }
  // The pages a removed or shorter value held leave the file (secure_delete
  // has zeroed them); kept is kept even when this fails.
  (void)conn_.exec("PRAGMA incremental_vacuum");
  note_write(key, std::nullopt);
  return {};
}

void PageStateStore::note_write(std::string_view key, const std::optional<OfflineError>& failure) {
  if (!failure) {
    if (auto it = failing_.find(key); it != failing_.end()) failing_.erase(it);
    if (failing_.empty() && !read_only_) failure_.reset();
    return;
  }
  const bool first = failing_.empty() || failure_ != failure->message;
  failing_.emplace(key);
  failure_ = failure->message;
  // Said once per kind of failure; the message carries SQLite's words or the bound, never a value.
  if (first) page_state_files::say("a page state write failed (" + failure->code + "): " + failure->message);
}

std::optional<std::string> PageStateStore::set_aside() const {
  std::lock_guard lock(mutex_);
  return set_aside_;
}

std::optional<std::string> PageStateStore::write_failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

Result<void> PageStateStore::keep_only(const Keep& keep) {
  // Its failure is said, and cleared, under a name no key of the page can have.
  constexpr std::string_view kWhat = "";
  std::lock_guard lock(mutex_);
  auto done = [&]() -> Result<void> {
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
      auto changed = value
                         ? sqlite::execute_params(conn_, "UPDATE page_state SET value = ?2 WHERE key = ?1", {key, *value})
                         : sqlite::execute_params(conn_, "DELETE FROM page_state WHERE key = ?1", {key});
      if (!changed) return fail(page_state_error(changed.error()));
    }
    if (auto r = tx->commit(); !r) return fail(page_state_error(r.error()));
    (void)conn_.exec("PRAGMA incremental_vacuum");
    return count_kept();
  }();
  note_write(kWhat, done ? std::nullopt : std::optional<OfflineError>(done.error()));
  return done;
}

}  // namespace pelvarok
