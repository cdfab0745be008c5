#pragma once
// One sync pass: report integrity findings, upload pending sales in batches,
// forward fiscal receipts, renew the offline grant when due, sign the cashier
// out when the session or the grant has lapsed, and record the pass. While the
// last request to the server failed on the network, or when no pass has heard
// the shop on the session for a while, a pass that sends nothing reads the
// signed-in user's record, so that it learns when the server is back and when
// the shop has ended the session. The pass
// never fails as a whole: the first error of its main steps ends them and
// becomes the outcome's error, and the closing steps still run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "records/offline.hpp"
#include "records/server_reach.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

inline constexpr std::string_view kSalesSyncPath = "/api/v1/device/offline-sales/sync";
inline constexpr std::string_view kIntegrityEventsPath = "/api/v1/device/integrity-events";
// Read only to learn whether a lost server is back, or the session is over.
inline constexpr std::string_view kSignedInUserPath = "/api/v1/me";
// A pass that sends nothing asks the shop about the session once no pass has
// heard the shop on it for this long. The sync thread's passes come 30 s
// apart, so a session the shop ended is learnt within about half a minute;
// the passes the page asks for in between ask nothing more.
inline constexpr std::int64_t kSessionCheckIntervalMs = 20'000;
inline constexpr std::int64_t kSalesBatchSize = 50;
// A grant renewed this recently (and still active) is not renewed again.
inline constexpr std::int64_t kGrantRenewalIntervalMs = 600'000;

inline constexpr std::string_view kNoAnswerForSale = "server bu savdo uchun javob bermadi";
inline constexpr std::string_view kIncompleteAnswer = "server javobi to'liq emas";
inline constexpr std::string_view kDefaultConflictCode = "conflict";
inline constexpr std::string_view kDefaultConflictMessage = "Server savdoni qabul qilmadi";

// Where the sales part of a pass spent its time (for the benchmark).
struct SalesTimings {
  std::chrono::nanoseconds claim{0};     // claiming batches, store lock included
  std::chrono::nanoseconds build{0};     // making the upload bodies
  std::chrono::nanoseconds exchange{0};  // request, reply and its reading
  std::chrono::nanoseconds settle{0};    // recording the verdicts, store lock included
};

// Every store write of the pass uses this one now. Only one pass may run at
// a time (run_sync_and_publish sees to it): a pass first returns to "pending"
// every sale still "sending", which only an earlier pass can have left so.
// Every request of the pass notes in reach whether the server answered it.
// `session_ended` runs once the pass has ended the session (the server's 401,
// a lapsed grant), with no lock held, before the pass returns.
SyncOutcome run_sync_pass(StoreLock& store, SecretStore& secrets, GrantKeySlot& grant_key, ServerReach& reach,
                          std::int64_t now, SalesTimings* timings = nullptr,
                          const std::function<void()>& session_ended = {});

Result<SyncStatus> read_sync_state(sqlite::Connection& conn);

// Back to "pending" with message, in claim order, stopping at the first failure.
Result<void> release_claimed_batch(StoreLock& store, const std::vector<ClaimedSale>& claimed, std::int64_t now,
                                   std::string_view message);

// {"events":[{"detail":..,"detected_at_ms":..,"kind":..},...]}, compact.
[[nodiscard]] std::string serialize_integrity_events(const std::vector<IntegrityEvent>& events);
// {"sales":[<stored request texts joined by commas>]}, the stored texts untouched.
[[nodiscard]] std::string sales_upload_body(const std::vector<ClaimedSale>& claimed);

}  // namespace pelvarok
