#pragma once
// The two fiscal duties of the sync pass: telling the shop's server the
// fiscal data of every receipt registered at this till, and asking the fiscal
// module to synchronise its stored full receipts (after every registration,
// otherwise at most every five minutes).

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "base/result.hpp"
#include "offline/store_access.hpp"
#include "records/fiscal.hpp"
#include "records/wire.hpp"

namespace pelvarok {

inline constexpr std::string_view kFiscalReceiptsPath = "/api/v1/device/fiscal-receipts";
inline constexpr std::int64_t kFullReceiptsInterval = 300000;
inline constexpr std::int64_t kNeverSynced = std::numeric_limits<std::int64_t>::min();

// The shop's server as the forwarding uses it; the sync pass wires the
// server client's request and reply reading in here.
struct FiscalServerLink {
  // POST body (JSON) to path with the token as bearer token and no other
  // header; the reply, or network_error when no usable reply came.
  std::function<Result<ServerReply>(const std::string& base_url, std::string_view path, const std::string& token,
                                    const std::string& body)>
      post;
  // Reads a reply as any JSON value: nothing when the server accepted it,
  // else the server's refusal (its envelope, server_error, bad_response).
  std::function<Result<void>(const ServerReply& reply)> accept;
};

// The process-wide time of the last request for full receipts ("never" at start).
std::atomic<std::int64_t>& last_full_receipts_sync_ms();

// The forwarding body of one receipt: absent ids are left out.
[[nodiscard]] std::string fiscal_forwarding_body(const FiscalReceipt& receipt);

// Sends at most 50 registered, not yet forwarded receipts, those never
// refused first; answers how many the server accepted.
Result<std::int64_t> upload_fiscal_receipts(StoreAccess& store, const std::string& base_url, const std::string& token,
                                            const FiscalServerLink& link);

Result<std::int64_t> sync_full_receipts(StoreAccess& store, std::int64_t now_ms);

}  // namespace pelvarok
