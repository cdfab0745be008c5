#pragma once
// The integrity check of the offline store. The journal's protection lives in
// the database itself (guard triggers, the sale_seq counter), so anyone who
// edits the file can damage it; this check finds such damage, repairs what it
// can and keeps each finding as an event until the server has received it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"

namespace pelvarok {

// One finding of a check run.
struct IntegrityFinding {
  std::string kind;
  std::string detail;
  bool operator==(const IntegrityFinding&) const = default;
};

struct GuardTrigger {
  std::string name;
  std::string statement;  // "CREATE TRIGGER ... END", without the semicolon
};

// The guard triggers as the migrations create them, in migration order.
[[nodiscard]] std::vector<GuardTrigger> journal_guard_triggers();

// White space runs become one blank, the ends are trimmed, trailing ';' go.
[[nodiscard]] std::string normalize_sql(std::string_view text);

// The first `limit` characters (not bytes) of a UTF-8 text.
[[nodiscard]] std::string first_chars(std::string_view text, std::size_t limit);

// Checks and repairs the store; answers the findings of this run, each also
// stored as an unreported event stamped with now.
Result<std::vector<IntegrityFinding>> check_store_integrity(sqlite::Connection& conn, std::int64_t now);

// At most 50 unreported events, oldest id first.
Result<std::vector<IntegrityEvent>> unreported_integrity_events(sqlite::Connection& conn);

// Stamps each id in order; the first failure stops and is returned.
Result<void> mark_event_reported(sqlite::Connection& conn, std::span<const std::int64_t> event_ids,
                                 std::int64_t now);

}  // namespace pelvarok
