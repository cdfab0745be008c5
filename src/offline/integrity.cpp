/*
 * Compares the store's guard triggers and sale counter with what the migrations and the journal
 * call for, repairs them where they differ, runs SQLite's own check and writes each finding as an
 * event row. check_store_integrity drives the run: three checks append to one shared list of
 * findings, and the rows are inserted after the last check. The expected triggers are cut out of
 * the migration texts, so those texts are the single source for them. Events then wait until
 * unreported_integrity_events hands them out and mark_event_reported stamps them.
 */
#include "offline/integrity.hpp"

#include <sqlite3.h>

#include "offline/db.hpp"
#include "offline/migrations.hpp"

namespace pelvarok {
namespace {

constexpr std::string_view kCreateTrigger = "CREATE TRIGGER ";
constexpr std::size_t kDetailChars = 200;

// Length of the UTF-8 sequence starting at text[i] and its code point; a byte
// that starts no valid sequence counts as one character on its own.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The high bits of the lead byte give the length; a stray continuation byte such as 0x80 fits no
  // pattern and gives 0. For the bytes C2 A0 the length is 2, the lead byte leaves 0x02, and the
  // loop below makes (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // Answering 1 and not 0 keeps the callers' loops moving past a bad byte. 0xFFFD is no white
  // space, so such a byte stays part of the word around it.
  if (len == 0 || i + len > text.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b >> 6) != 0x2) {
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first run of non-white-space characters of text.
std::string first_word(std::string_view text) {
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < text.size()) {
    std::size_t n = decode_at(text, i, cp);
    if (!is_unicode_space(cp)) break;
    i += n;
  }
  std::size_t start = i;
  while (i < text.size()) {
    std::size_t n = decode_at(text, i, cp);
    if (is_unicode_space(cp)) break;
    i += n;
  }
  return std::string(text.substr(start, i - start));
}

// First row, first column of a query as optional text.
sqlite::DbResult<std::optional<std::string>> first_text(sqlite::Connection& conn, std::string_view sql,
                                                       std::optional<std::string_view> param) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (param) {
    if (auto b = stmt->bind(1, *param); !b) return fail(b.error());
  }
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row is an answer here, not an error: check_triggers reads it as a missing trigger.
  if (!*row) return std::optional<std::string>{};
  auto text = stmt->get_text(0);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

// An empty optional stands for no row and for a NULL alike. The second case matters for max(),
// which gives one row holding NULL when the table is empty.
sqlite::DbResult<std::optional<std::int64_t>> first_i64(sqlite::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  return stmt->get_opt_i64(0);
}

// SQLite keeps the text of each CREATE statement in sqlite_master, so an altered trigger shows as
// a text that differs from the migration's. Both sides are normalized first, so a difference in
// white space alone is no finding.
Result<void> check_triggers(sqlite::Connection& conn, std::vector<IntegrityFinding>& findings) {
  for (const auto& trigger : journal_guard_triggers()) {
    auto stored =
        first_text(conn, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1", trigger.name);
    if (!stored) return fail(map_guard_error(stored.error()));
    if (!stored->has_value()) {
      // The finding is added only after the repair has succeeded; a failed repair ends the whole
      // run with an error.
      if (auto r = conn.exec(trigger.statement); !r) return fail(map_guard_error(r.error()));
      findings.push_back({"guard_trigger_missing", trigger.name});
    } else if (normalize_sql(**stored) != normalize_sql(trigger.statement)) {
      // The names come from our own migration texts, never from the store.
      auto batch = "DROP TRIGGER IF EXISTS " + trigger.name + "; " + trigger.statement;
      if (auto r = conn.exec(batch); !r) return fail(map_guard_error(r.error()));
      findings.push_back({"guard_trigger_altered", trigger.name});
    }
  }
  return {};
}

// The counter must not be below the largest number already in the journal, or next_sale_seq would
// hand out used numbers. With counter 7 and largest 12 it is set to 12, so the next sale gets 13.
// A counter ahead of the journal is left alone.
Result<void> check_sequence(sqlite::Connection& conn, std::vector<IntegrityFinding>& findings) {
  auto counter = first_i64(conn, "SELECT value FROM device_counters WHERE name = 'sale_seq'");
  if (!counter) return fail(map_guard_error(counter.error()));
  auto largest = first_i64(conn, "SELECT max(device_seq) FROM offline_sales");
  if (!largest) return fail(map_guard_error(largest.error()));
  // With no sales there is nothing the counter could collide with, so even a missing counter row
  // is no finding.
  if (!largest->has_value()) return {};
  // A missing counter row counts as 0 and is then below any positive sale number; the upsert below
  // creates the row.
  const std::int64_t found = counter->value_or(0);
  if (found < **largest) {
    auto r = sqlite::execute_params(conn,
                                    "INSERT INTO device_counters (name, value) VALUES ('sale_seq', ?1) "
                                    "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                                    {sqlite::Value{**largest}});
    if (!r) return fail(map_guard_error(r.error()));
    findings.push_back({"seq_counter_rolled_back", std::to_string(found) + " < " + std::to_string(**largest)});
  }
  return {};
}

// Returns nothing because a failure of the check is itself a finding, so the run goes on to store
// it with the others.
void quick_check(sqlite::Connection& conn, std::vector<IntegrityFinding>& findings) {
  auto answer = first_text(conn, "PRAGMA quick_check", std::nullopt);
  if (!answer) {
    // A store too damaged to even run the check is exactly what the shop
    // owner needs to hear about; record the database's own words.
    findings.push_back({"db_check_failed", first_chars(answer.error().description, kDetailChars)});
    return;
  }
  const std::string text = answer->value_or("");
  // A healthy database answers with the single row ok. Otherwise only the first problem row is
  // kept, cut to 200 characters.
  if (text != "ok") findings.push_back({"db_check_failed", first_chars(text, kDetailChars)});
}

}  // namespace

std::vector<GuardTrigger> journal_guard_triggers() {
  std::vector<GuardTrigger> out;
  for (const auto& migration : store_migrations()) {
    std::string_view sql = migration.sql;
    std::size_t from = 0;
    while (true) {
      std::size_t start = sql.find(kCreateTrigger, from);
      if (start == std::string_view::npos) break;
      // The first END; after the start closes the statement, so a trigger body in a migration must
      // not contain that text earlier.
      std::size_t end = sql.find("END;", start);
      if (end == std::string_view::npos) break;
      // The length keeps END and drops the semicolon. With start 10 and end 100 it is 93, covering
      // positions 10 to 102, and the search resumes at 104, just past the semicolon.
      std::string statement(sql.substr(start, end + 3 - start));
      // The name has to follow CREATE TRIGGER directly in the migration, since the first word
      // there is taken as it stands.
      std::string name = first_word(std::string_view(statement).substr(kCreateTrigger.size()));
      out.push_back({std::move(name), std::move(statement)});
      from = end + 4;
    }
  }
  return out;
}

std::string normalize_sql(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // npos means that no word is open; otherwise this is where the current word began.
  std::size_t piece_start = std::string_view::npos;
  auto flush = [&](std::size_t piece_end) {
    if (piece_start == std::string_view::npos) return;
    if (!out.empty()) out += ' ';
    out.append(text.substr(piece_start, piece_end - piece_start));
    piece_start = std::string_view::npos;
  };
  char32_t cp = 0;
  while (i < text.size()) {
    std::size_t n = decode_at(text, i, cp);
    if (is_unicode_space(cp)) {
      flush(i);
    } else if (piece_start == std::string_view::npos) {
      piece_start = i;
    }
    i += n;
  }
  // The last word has no white space after it to close it, so it is flushed here. For example,
  // "a", a line break, "b;;" becomes "a b;;" and then "a b".
  flush(text.size());
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  char32_t cp = 0;
  // Whole sequences are stepped over, so the cut never splits a valid multi-byte character.
  for (std::size_t count = 0; count < limit && i < text.size(); ++count) i += decode_at(text, i, cp);
  return std::string(text.substr(0, i));
}

Result<std::vector<IntegrityFinding>> check_store_integrity(sqlite::Connection& conn, std::int64_t now) {
  std::vector<IntegrityFinding> findings;
  if (auto r = check_triggers(conn, findings); !r) return fail(std::move(r).error());
  if (auto r = check_sequence(conn, findings); !r) return fail(std::move(r).error());
  quick_check(conn, findings);
  // Events are written after the repairs, and a failed insert returns an error in place of the
  // findings. No transaction is opened here, so whether repairs and events stand or fall together
  // is up to the caller.
  for (const auto& finding : findings) {
    auto r = sqlite::execute_params(
        conn, "INSERT INTO integrity_events (kind, detail, detected_at_ms) VALUES (?1, ?2, ?3)",
        {sqlite::Value{finding.kind}, sqlite::Value{finding.detail}, sqlite::Value{now}});
    if (!r) return fail(map_guard_error(r.error()));
  }
  return findings;
}

Result<std::vector<IntegrityEvent>> unreported_integrity_events(sqlite::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT id, kind, detail, detected_at_ms FROM integrity_events WHERE reported_at_ms IS NULL "
      "ORDER BY id LIMIT 50");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  std::vector<IntegrityEvent> events;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(map_guard_error(row.error()));
    if (!*row) break;
    auto id = stmt->get_i64(0);
    auto kind = stmt->get_text(1);
    auto detail = stmt->get_text(2);
    auto at = stmt->get_i64(3);
    if (!id) return fail(map_guard_error(id.error()));
    if (!kind) return fail(map_guard_error(kind.error()));
    if (!detail) return fail(map_guard_error(detail.error()));
    if (!at) return fail(map_guard_error(at.error()));
    events.push_back({*id, std::move(*kind), std::move(*detail), *at});
  }
  return events;
}

Result<void> mark_event_reported(sqlite::Connection& conn, std::span<const std::int64_t> event_ids,
                                 std::int64_t now) {
  // The count of changed rows is not looked at: an unknown id is no error, and an event reported
  // before gets the new time.
  for (std::int64_t id : event_ids) {
    auto r = sqlite::execute_params(conn, "UPDATE integrity_events SET reported_at_ms = ?2 WHERE id = ?1",
                                    {sqlite::Value{id}, sqlite::Value{now}});
    if (!r) return fail(map_guard_error(r.error()));
  }
  return {};
}

}  // namespace pelvarok
