#pragma once
// The one client of the local fiscal module ("FiscalDriveService"): a request
// core that turns every failure into fiscal_unavailable or fiscal_error, and
// one operation per endpoint the till uses. Built afresh for each operation;
// every call blocks and is made without any lock held.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/fiscal_module.hpp"

namespace pelvarok {

inline constexpr std::string_view kFiscalUnavailableMessage =
    "FiscalDriveService ishlamayapti. Fiskal modul servisini ishga tushiring (127.0.0.1:3449)";
inline constexpr std::string_view kFiscalErrorPrefix = "Fiskal modul xatosi: ";
inline constexpr std::string_view kFiscalUnreadablePrefix = "Fiskal servis javobi tushunarsiz: ";
inline constexpr std::string_view kFiscalNoTxidMessage = "Fiskal servis TXID qaytarmadi";
inline constexpr std::size_t kFiscalMaxReplyBytes = 10 * 1024 * 1024;

struct FiscalTimeouts {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds whole_request{45000};
};

enum class FiscalMethod { Get, Post };

class FiscalClient {
 public:
  FiscalClient(std::string base_url, FiscalTimeouts timeouts);
  ~FiscalClient();
  FiscalClient(const FiscalClient&) = delete;
  FiscalClient& operator=(const FiscalClient&) = delete;
  FiscalClient(FiscalClient&&) noexcept;
  FiscalClient& operator=(FiscalClient&&) noexcept;

  [[nodiscard]] const std::string& base_url() const { return base_url_; }
  [[nodiscard]] const FiscalTimeouts& timeouts() const { return timeouts_; }
  [[nodiscard]] void* agent() const { return agent_; }

 private:
  std::string base_url_;
  FiscalTimeouts timeouts_;
  void* agent_ = nullptr;  // CURL*, owned; reused for the requests of one operation
};

// base_url with every trailing "/" removed; nothing else is changed.
[[nodiscard]] FiscalClient new_fiscal_client(std::string_view base_url);

// Sends one request and answers the reply's JSON value (null for an empty 2xx
// body, a JSON string for a 2xx body that is not JSON).
Result<nlohmann::json> fiscal_request(FiscalClient& client, FiscalMethod method, std::string_view path,
                                      const std::optional<nlohmann::json>& body);

Result<std::vector<Drive>> list_drives(FiscalClient& client);
Result<DriveInfo> get_drive_info(FiscalClient& client, std::string_view factory_id);
Result<MemoryInfo> get_memory_info(FiscalClient& client, std::string_view factory_id);
// An answer that the Z report is already open counts as success.
Result<void> open_z_report(FiscalClient& client, std::string_view factory_id);
Result<void> close_z_report(FiscalClient& client, std::string_view factory_id);
Result<std::string> get_txid(FiscalClient& client, std::string_view factory_id, const nlohmann::json& receipt);
Result<Registered> register_txid(FiscalClient& client, std::string_view factory_id, std::string_view txid);
// The module's "SuccessfulsCount", 0 when the reply does not carry a usable one.
Result<std::int64_t> post_full_receipts_sync(FiscalClient& client, std::string_view factory_id);

// True when an error text of the Z report opening means "already open"
// (and not "not opened").
[[nodiscard]] bool says_z_report_already_open(std::string_view message);

}  // namespace pelvarok
