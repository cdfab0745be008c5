/*
 * Builds the cashier's fiscal summary from queue counts, saved settings and live replies of the
 * fiscal module, and forwards shift openings and closings to it. The summary takes everything it
 * needs from the store in one step, then questions the module. A store failure fails the whole
 * call, whereas a module failure still returns a successful result with whatever was gathered. The
 * time helpers turn the age of the oldest unacknowledged receipt into a warning level.
 */
#include "fiscal/fiscal_status.hpp"

#include "fiscal/fiscal_client.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"

namespace pelvarok {
namespace {

Result<std::int64_t> count_of(sqlite::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return fail(map_guard_error({0, "Query returned no rows"}));
  auto n = stmt->get_i64(0);
  if (!n) return fail(map_guard_error(n.error()));
  return *n;
}

}  // namespace

std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

// The count from this calendar formula is not based on 1970, so it is fit for differences between
// two such times, not for comparison with Unix time. Only the number of digits is checked, not the
// range of month, day or hour.
std::optional<std::int64_t> parse_fiscal_time(std::string_view text) {
  const std::string d = digits_only(text);
  if (d.size() != 14) return std::nullopt;
  auto num = [&](std::size_t at, std::size_t len) {
    std::int64_t v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (d[i] - '0');
    return v;
  };
  const std::int64_t Y = num(0, 4), M = num(4, 2), D = num(6, 2), h = num(8, 2), m = num(10, 2), s = num(12, 2);
  // Days from a March-based year, so the leap day is the last day of the year.
  const std::int64_t y = M < 3 ? Y - 1 : Y;
  // January and February become months 13 and 14 of the previous year. Thus 29 February 2024
  // counts as day 739251 and 1 March 2024 as day 739252, with no separate leap-year case.
  const std::int64_t n = M < 3 ? M + 12 : M;
  const std::int64_t days = 365 * y + y / 4 - y / 100 + y / 400 + (153 * n - 457) / 5 + D;
  return days * 86400 + h * 3600 + m * 60 + s;
}

std::optional<std::int64_t> hours_between(std::string_view from, std::string_view to) {
  auto t = parse_fiscal_time(to);
  if (!t) return std::nullopt;
  auto f = parse_fiscal_time(from);
  if (!f) return std::nullopt;
  return (*t - *f) / 3600;
}

OfdLevel ofd_level_for(const MemoryInfo& memory, std::string_view now_local) {
  if (memory.FirstUnacknowledgedReceiptTime.empty()) return OfdLevel::kNone;
  // From 1 March 10:00:00 to 3 March 01:59:59 is 39 whole hours, still a warning; one second later
  // it is critical. A time that cannot be parsed counts as 0 hours and raises no level.
  const std::int64_t h = hours_between(memory.FirstUnacknowledgedReceiptTime, now_local).value_or(0);
  if (h >= 40) return OfdLevel::kCritical;
  if (h >= 24) return OfdLevel::kWarning;
  return OfdLevel::kNone;
}

Result<FiscalStatus> fiscal_status_summary(StoreAccess& store, std::string_view now_local) {
  auto status = in_store<FiscalStatus>(store, [](sqlite::Connection& conn) -> Result<FiscalStatus> {
    FiscalStatus out;
    // Every status other than registered is counted as failed, including rows still waiting for a
    // first attempt.
    auto failed = count_of(conn, "SELECT count(*) FROM fiscal_receipts WHERE status <> 'registered'");
    if (!failed) return fail(std::move(failed).error());
    auto pending = count_of(conn, "SELECT count(*) FROM fiscal_receipts WHERE status = 'registered' AND server_synced = 0");
    if (!pending) return fail(std::move(pending).error());
    auto settings = load_fiscal_settings(conn);
    if (!settings) return fail(std::move(settings).error());
    out.failed = *failed;
    out.pending_server = *pending;
    out.settings = std::move(settings).value();
    return out;
  });
  if (!status) return status;

  // The module is asked also when registration is switched off, so the
  // settings dialog can list its drives.
  FiscalClient client = new_fiscal_client(status->settings.base_url);
  auto drives = list_drives(client);
  if (!drives) {
    status->error = drives.error().message;
    return status;
  }
  status->service_online = true;
  status->drives = std::move(drives).value();
  // With no drive chosen there is nothing more to ask, but the drive list is already filled in.
  if (!status->settings.factory_id) return status;
  const std::string& factory_id = *status->settings.factory_id;

  if (auto info = get_drive_info(client, factory_id)) {
    status->info = std::move(info).value();
  } else {
    // A failed drive query does not stop the memory query below, whose own failure leaves the
    // level and memory at their defaults without setting error.
    status->error = info.error().message;
  }
  if (auto memory = get_memory_info(client, factory_id)) {
    // The level has to be worked out before the next statement moves the memory record away.
    status->ofd_level = ofd_level_for(*memory, now_local);
    status->memory = std::move(memory).value();
  }
  return status;
}

Result<void> fiscal_z_report(StoreAccess& store, bool open) {
  auto settings = in_store<FiscalSettings>(store, [](sqlite::Connection& conn) { return load_fiscal_settings(conn); });
  if (!settings) return fail(std::move(settings).error());
  // A till without fiscal registration opens and closes shifts as usual.
  if (!settings->enabled || !settings->factory_id) return {};
  FiscalClient client = new_fiscal_client(settings->base_url);
  return open ? open_z_report(client, *settings->factory_id) : close_z_report(client, *settings->factory_id);
}

}  // namespace pelvarok
