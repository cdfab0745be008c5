#pragma once
// What stands at the page state file's names before SQLite opens them, and
// what is left of a file that is set aside.
//
// The till opens, changes the mode of and sets aside only its own regular
// files in its own folder: a file of its user, with no other name (a hard
// link would let a write reach a file elsewhere), reached without following
// a link. Anything else at the file's name (a link, a FIFO, a folder) is
// renamed aside as it is, never opened, and said; so is a write-ahead log,
// which the page state never makes, and a rollback journal that SQLite would
// play into the file but that does not carry the file's own first page.
// Each file stamps its first page with an id of its own (application_id);
// every journal SQLite writes for it holds that page before any page of the
// file is overwritten, so a journal of another database shows itself.
//
// A damaged file of the till's own is a copy of a session's private data: its
// set-aside copy keeps only the values under kPageStateOwedPrefix that can
// still be read from it (what the till owes whoever is at it), or nothing;
// the rest is overwritten and removed, with the journal that belonged to it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pelvarok {

namespace page_state_files {

// One line on standard error, never with a value.
void say(const std::string& line);

struct Cleared {
  // The names (no folder) things were moved aside under, each said.
  std::vector<std::string> set_aside;
  // The file at `path` now: the till's own, 0600 (made when missing).
  dev_t dev = 0;
  ino_t ino = 0;
};

// Makes `path` the till's own regular file, moving aside whatever else stands
// at its name, its journal's or its write-ahead log's; none (said) when
// something could not be moved aside or the file could not be made.
std::optional<Cleared> clear_the_way(const std::string& path);

// Whether `path` is still the file clear_the_way left (SQLite opened that one).
bool still_the_same(const std::string& path, const Cleared& cleared);

struct SetAside {
  std::string name;   // no folder
  bool kept = false;  // false: nothing owed could be read, and no copy is left
};

// Moves the damaged file at `path` (the till's own) aside and leaves in the
// copy only what the till owes that could be read; its journal is overwritten
// and removed. None when it could not be moved.
std::optional<SetAside> set_aside_damaged(const std::string& path);

}  // namespace page_state_files
}  // namespace pelvarok
