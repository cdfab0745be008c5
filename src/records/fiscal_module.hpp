#pragma once
// The fiscal module's replies, with the module's own capitalised keys as field
// names (so the members are not snake_case). Declaration order is JSON order.

#include <cstdint>
#include <string>

namespace pelvarok {

// The reply to RegisterTXID: the drive's proof that it signed a receipt.
struct Registered {
  std::string TerminalID;  // NOLINT(readability-identifier-naming): the module's key
  std::int64_t ReceiptSeq = 0;
  std::string DateTime;
  std::string FiscalSign;
  std::string QRCodeURL;
  bool operator==(const Registered&) const = default;
};

// One element of the drive list.
struct Drive {
  std::string FactoryID;
  std::string ReaderName;     // "" when absent
  std::string AppletVersion;  // "" when absent
  bool operator==(const Drive&) const = default;
};

struct DriveInfo {
  std::string TerminalID;
  std::string AppletVersion;
  bool Locked = false;
  bool POSLocked = false;
  bool operator==(const DriveInfo&) const = default;
};

struct MemoryInfo {
  std::int64_t ReceiptSeq = 0;
  std::int64_t ReceiptsCount = 0;
  std::int64_t ZReportsCount = 0;
  std::string FirstUnacknowledgedReceiptTime;
  std::string LastOperationTime;
  bool operator==(const MemoryInfo&) const = default;
};

}  // namespace pelvarok
