#include "offline/db.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"

namespace pelvarok {
namespace {

// In KiB (a negative size): room for a 50,000-item catalog with its indexes
// and the journal pages a sale touches.
constexpr std::string_view kStoreCacheSizePragma = "PRAGMA cache_size = -32768";

constexpr std::string_view kGuardMessage = "Lokal jurnal himoyasi bu amalni rad etdi";

struct SplitPath {
  std::string dir;   // empty when the path has no parent
  std::string name;  // last component
};

SplitPath split_path(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string sys_error_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// Creates path as an empty file readable by its owner only, unless something
// is already there. Files made by SQLite afterwards (-wal, -shm) copy this mode.
void create_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

OfflineError map_guard_error(const sqlite::DbError& error) {
  const std::string& text = error.description;
  for (std::string_view code : {"immutable_sale", "invalid_status_transition", "unsynced_sale_delete"}) {
    if (text.find(code) != std::string::npos) return make_error(code, kGuardMessage);
  }
  return make_error("storage_error", "Lokal baza xatosi: " + text);
}

OfflineError backup_replace_error(std::string_view system_error) {
  return make_error("storage_error", std::string("Zaxira nusxasini almashtirib bo'lmadi: ") + std::string(system_error));
}

Result<std::int64_t> read_pragma_integer(Connection& conn, const char* pragma) {
  auto stmt = conn.prepare(pragma);
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return fail(map_guard_error({SQLITE_ERROR, "Query returned no rows"}));
  auto v = stmt->get_i64(0);
  if (!v) return fail(map_guard_error(v.error()));
  return *v;
}

Result<std::uint32_t> read_schema_version(Connection& conn) {
  auto v = read_pragma_integer(conn, "PRAGMA user_version");
  if (!v) return fail(std::move(v).error());
  if (*v < 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) {
    return fail(map_guard_error({SQLITE_ERROR, "user_version " + std::to_string(*v) + " out of range for u32"}));
  }
  return static_cast<std::uint32_t>(*v);
}

Result<void> apply_store_pragmas(Connection& conn) {
  for (std::string_view sql : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
    auto r = conn.exec(sql);
    if (!r) return fail(map_guard_error(r.error()));
  }
  if (auto r = conn.set_busy_timeout(5000); !r) return fail(map_guard_error(r.error()));
  auto stmt = conn.prepare("PRAGMA journal_mode = WAL");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return fail(map_guard_error({SQLITE_ERROR, "Query returned no rows"}));
  // Another journal mode (an in-memory database, say) is accepted as it is.
  if (auto mode = stmt->get_text(0); !mode) return fail(map_guard_error(mode.error()));
  // A sale reads up to 200 catalog items by key; with SQLite's default 2 MB
  // cache a large catalog is read from the file page by page. The size is a
  // ceiling, taken only as pages are read, and changes nothing on disk.
  if (auto r = conn.exec(kStoreCacheSizePragma); !r) return fail(map_guard_error(r.error()));
  return {};
}

static OfflineError schema_too_new(std::uint32_t found, std::uint32_t newest) {
  return make_error("schema_too_new", "Lokal baza ilovaning yangiroq versiyasidan (v" + std::to_string(found) + " > v" +
                                          std::to_string(newest) + "). Ilovani yangilang; baza o'zgartirilmadi");
}

Result<std::uint32_t> run_migrations(Connection& conn, std::span<const Migration> migrations) {
  auto current = read_schema_version(conn);
  if (!current) return current;
  std::uint32_t v = *current;
  const std::uint32_t last = migrations.empty() ? 0 : migrations.back().version;
  if (v > last) return fail(schema_too_new(v, last));
  std::uint32_t reached = v;
  for (const Migration& m : migrations) {
    if (m.version <= v) continue;
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Deferred);
    if (!tx) return fail(map_guard_error(tx.error()));
    if (auto r = conn.exec(m.sql); !r) {
      tx->rollback();
      return fail(make_error("migration_failed", "Migratsiya " + std::to_string(m.version) + " (" +
                                                     std::string(m.name) + ") bajarilmadi: " + r.error().description));
    }
    if (auto r = conn.exec("PRAGMA user_version = " + std::to_string(m.version)); !r) {
      tx->rollback();
      return fail(map_guard_error(r.error()));
    }
    if (auto r = tx->commit(); !r) return fail(map_guard_error(r.error()));
    reached = m.version;
  }
  return reached;
}

std::string store_backup_path(const std::string& path) {
  SplitPath parts = split_path(path);
  std::string name = (!parts.name.empty() && is_valid_utf8(parts.name)) ? parts.name : "pelvarok.db";
  std::string backup = name + ".pre-v" + std::to_string(kStoreSchemaVersion) + ".bak";
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? backup : path.substr(0, slash + 1) + backup;
}

void harden_store_permissions(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return;
  (void)::fchmod(dirfd, 0700);
  std::string prefix = (!name.empty() && is_valid_utf8(name)) ? name : "pelvarok";
  int listfd = ::dup(dirfd);
  DIR* d = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
  if (!d) {
    if (listfd >= 0) ::close(listfd);
    ::close(dirfd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == ".." || !is_valid_utf8(entry)) continue;
    if (entry.substr(0, prefix.size()) != prefix) continue;
    // SQLite holds POSIX locks on the store, its -wal and its -shm, and
    // closing any ordinary descriptor of a file drops every such lock of the
    // process; another user of the file would then remove the -wal under us.
    // An O_PATH descriptor is not open for I/O and closing it drops nothing.
    // O_NOFOLLOW: a symbolic link planted beside the store never passes our
    // mode change on to the file it points at.
    int fd = ::openat(dirfd, e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // fchmod refuses an O_PATH descriptor; its /proc entry names exactly the file it holds.
      const std::string held = "/proc/self/fd/" + std::to_string(fd);
      (void)::chmod(held.c_str(), 0600);
    }
    ::close(fd);
  }
  ::closedir(d);
  ::close(dirfd);
}

Result<Connection> open_offline_store(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(map_guard_error({SQLITE_CANTOPEN, "path contains a NUL byte"}));
  }
  create_private_file(path);
  auto opened = Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!opened) return fail(map_guard_error(opened.error()));
  Connection conn = std::move(opened).value();

  auto version = read_schema_version(conn);
  if (!version) return fail(std::move(version).error());
  if (*version > kStoreSchemaVersion) return fail(schema_too_new(*version, kStoreSchemaVersion));

  if (auto r = apply_store_pragmas(conn); !r) return fail(std::move(r).error());

  if (*version >= 1 && *version < kStoreSchemaVersion) {
    const std::string backup = store_backup_path(path);
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0) {
      if (::unlink(backup.c_str()) != 0) return fail(backup_replace_error(sys_error_text(errno)));
    }
    // The copy is born private: VACUUM INTO accepts an existing empty file.
    create_private_file(backup);
    auto stmt = conn.prepare("VACUUM INTO ?1");
    if (!stmt) return fail(map_guard_error(stmt.error()));
    // The path's own bytes, so a name that is not UTF-8 still lands on the right file.
    if (auto b = stmt->bind(1, std::string_view(backup)); !b) return fail(map_guard_error(b.error()));
    if (auto r = stmt->run(); !r) return fail(map_guard_error(r.error()));
  }

  auto migrated = run_migrations(conn, store_migrations());
  if (!migrated) return fail(std::move(migrated).error());

  harden_store_permissions(path);
  return conn;
}

}  // namespace pelvarok
