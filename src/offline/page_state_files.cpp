#include "offline/page_state_files.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/text.hpp"
#include "offline/page_state.hpp"
#include "offline/sqlite.hpp"
#include "records/command_args.hpp"

namespace pelvarok::page_state_files {
namespace {

// What SQLite writes first in a rollback journal it may play back.
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// Where SQLite's header keeps the page size and the application id.
constexpr off_t kPageSizeAt = 16;
constexpr off_t kApplicationIdAt = 68;
constexpr std::size_t kHeaderBytes = 100;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The till's own regular file: its user's, and no other name reaches it.
bool own_regular(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

const char* kind_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (!S_ISREG(st.st_mode)) return "something that is no file";
  if (st.st_uid != ::geteuid()) return "a file of another user";
  return "a file with another name elsewhere";
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Renames whatever is at `path` (a link itself, never what it points to) to a
// free name beside it; that name, or none.
std::optional<std::string> move_aside(const std::string& path) {
  const std::string stamp = utc_stamp();
  for (int n = 1; n < 100; ++n) {
    const std::string target = path + std::string(kPageStateSetAsideMark) + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

bool read_at(int fd, void* into, std::size_t n, off_t at) {
  return ::pread(fd, into, n, at) == static_cast<ssize_t>(n);
}

// The first page's header of the file at `path` when it is the till's own; none otherwise.
std::optional<std::array<unsigned char, kHeaderBytes>> own_header(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  std::array<unsigned char, kHeaderBytes> header{};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !own_regular(st) || !read_at(fd.fd, header.data(), header.size(), 0)) {
    return std::nullopt;
  }
  return header;
}

// Whether SQLite may play the journal `fd` (the till's own regular file of
// `size` bytes) into the file whose header is `db`, and it does not belong to
// that file. A journal SQLite plays starts with its magic; one whose first
// byte is zero was cut short before its first sync and is never played.
bool foreign_journal(int fd, off_t size, const std::optional<std::array<unsigned char, kHeaderBytes>>& db) {
  unsigned char first[28];
  if (size == 0) return false;
  if (!read_at(fd, first, 1, 0)) return true;
  if (first[0] == 0) return false;
  if (size < static_cast<off_t>(sizeof first) || !read_at(fd, first, sizeof first, 0) ||
      std::memcmp(first, kJournalMagic.data(), kJournalMagic.size()) != 0) {
    return true;
  }
  if (!db) return true;
  const std::uint32_t records = big_endian(first + 8);
  const std::uint32_t sector = big_endian(first + 20);
  const std::uint32_t page = big_endian(first + 24);
  std::uint32_t db_page = (std::uint32_t{(*db)[kPageSizeAt]} << 8) | (*db)[kPageSizeAt + 1];
  if (db_page == 1) db_page = 65536;
  if (page != db_page || sector < 32 || sector > 65536 || (sector & (sector - 1)) != 0) return true;
  const off_t record = 4 + static_cast<off_t>(page) + 4;
  off_t count = (size - sector) / record;
  if (records != 0xffffffffU && records < count) count = records;
  for (off_t i = 0; i < count; ++i) {
    unsigned char number[4];
    const off_t at = sector + i * record;
    if (!read_at(fd, number, sizeof number, at)) return true;
    if (big_endian(number) != 1) continue;
    unsigned char id[4];
    if (!read_at(fd, id, sizeof id, at + 4 + kApplicationIdAt)) return true;
    return std::memcmp(id, db->data() + kApplicationIdAt, sizeof id) != 0;
  }
  return true;
}

// Overwrites the till's own regular file at `path` and removes it; a file that
// is not its own is left as it is.
void wipe_and_remove(const std::string& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !own_regular(st)) return;
  static const std::array<char, 64 * 1024> zeros{};
  for (off_t at = 0; at < st.st_size;) {
    const auto n = static_cast<std::size_t>(std::min<off_t>(st.st_size - at, static_cast<off_t>(zeros.size())));
    const ssize_t wrote = ::pwrite(fd.fd, zeros.data(), n, at);
    if (wrote <= 0) break;
    at += wrote;
  }
  (void)::fdatasync(fd.fd);
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlink(path.c_str());
}

// A file name as a URI's path: SQLite reads '%', '?' and '#' as the URI's own.
std::string uri_of(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// What the till owes that can still be read from the damaged file at `path`:
// read as it is (immutable: no journal or log beside it is opened or made),
// up to the first row that does not read, within the page state's bounds.
Rows owed_rows(const std::string& path) {
  Rows rows;
  auto opened = sqlite::Connection::open(uri_of(path) + "?immutable=1",
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW);
  if (!opened) return rows;
  // A file cut short is read as far as it goes (SQLite refuses it otherwise).
  if (!opened->exec("PRAGMA writable_schema = ON")) return rows;
  // Through the key's index: a session's row that no longer reads is never visited.
  std::string past(kPageStateOwedPrefix);
  past.back() = static_cast<char>(past.back() + 1);
  auto stmt = opened->prepare("SELECT key, value FROM page_state WHERE key >= '" + std::string(kPageStateOwedPrefix) +
                              "' AND key < '" + past + "'");
  if (!stmt) return rows;
  while (rows.size() < kMaxPageStateKeys) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto key = stmt->get_text(0);
    auto value = stmt->get_text(1);
    if (!key || !value) break;
    if (key->size() > kMaxPageStateKeyBytes || value->size() > kMaxPageStateValueBytes) continue;
    rows.emplace_back(std::move(*key), std::move(*value));
  }
  return rows;
}

// A new file at `path` holding only `rows`; false (nothing left) when it could not be made.
bool write_rows(const std::string& path, const Rows& rows) {
  {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0) return false;
  }
  bool done = [&] {
    auto opened = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (!opened) return false;
    sqlite::Connection& conn = *opened;
    if (!conn.exec("PRAGMA journal_mode = DELETE") || !conn.exec("PRAGMA synchronous = FULL") ||
        !conn.exec("CREATE TABLE page_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")) {
      return false;
    }
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
    if (!tx) return false;
    for (const auto& [key, value] : rows) {
      if (!sqlite::execute_params(conn, "INSERT OR REPLACE INTO page_state (key, value) VALUES (?1, ?2)",
                                  {key, value})) {
        return false;
      }
    }
    return static_cast<bool>(tx->commit());
  }();
  if (!done) wipe_and_remove(path);
  return done;
}

}  // namespace

void say(const std::string& line) {
  std::fprintf(stderr, "pelvarok-desktop: %s\n", line.c_str());
  std::fflush(stderr);
}

std::optional<Cleared> clear_the_way(const std::string& path) {
  Cleared cleared;
  // Moved aside as it is, and said; false (said) when it stays.
  auto set_aside = [&](const std::string& name, const std::string& what, const std::string& then) {
    auto target = move_aside(name);
    if (!target) {
      const int why = errno;
      say("the page state's " + base_name(name) + " is " + what + " and could not be set aside (" +
          std::strerror(why) + ")");
      return false;
    }
    cleared.set_aside.push_back(base_name(*target));
    say("the page state's " + base_name(name) + " was " + what + ": set aside as " + cleared.set_aside.back() + then);
    return true;
  };

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !own_regular(st)) {
    if (!set_aside(path, kind_of(st), ", and a new file made; what the page kept before may be lost")) {
      return std::nullopt;
    }
  }
  const std::string wal = path + "-wal";
  if (::lstat(wal.c_str(), &st) == 0) {
    if (!set_aside(wal, std::string("a write-ahead log, which the page state never keeps, so not its own"), "")) {
      return std::nullopt;
    }
  }
  const std::string journal = path + "-journal";
  if (::lstat(journal.c_str(), &st) == 0) {
    bool foreign = !own_regular(st);
    std::string what = foreign ? kind_of(st) : "";
    if (!foreign) {
      Fd fd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat opened {};
      foreign = fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !own_regular(opened) ||
                foreign_journal(fd.fd, opened.st_size, own_header(path));
      what = "a journal that does not belong to the file";
    }
    if (foreign && !set_aside(journal, what, "")) return std::nullopt;
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    say("the page state file could not be made: " + std::string(std::strerror(why)));
    return std::nullopt;
  }
  Fd owned(fd);
  if (::fstat(fd, &st) != 0 || !own_regular(st)) {
    say("the page state file changed while it was opened");
    return std::nullopt;
  }
  // Through the open file itself: a name could be swapped for a link meanwhile.
  if ((st.st_mode & 07777) != 0600) {
    (void)::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0600);
  }
  cleared.dev = st.st_dev;
  cleared.ino = st.st_ino;
  return cleared;
}

bool still_the_same(const std::string& path, const Cleared& cleared) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && own_regular(st) && st.st_dev == cleared.dev && st.st_ino == cleared.ino;
}

std::optional<SetAside> set_aside_damaged(const std::string& path) {
  auto target = move_aside(path);
  if (!target) return std::nullopt;
  // What the journal holds are pages of the damaged file: the session's, and no use to the new one.
  wipe_and_remove(path + "-journal");
  Rows rows = owed_rows(*target);
  wipe_and_remove(*target);
  SetAside out{base_name(*target), !rows.empty() && write_rows(*target, rows)};
  for (auto& row : rows) wipe_secret(row.second);
  return out;
}

}  // namespace pelvarok::page_state_files
