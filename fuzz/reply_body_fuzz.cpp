// Feeds arbitrary bytes to every reader of server reply bodies. A record that
// reads must write back to a text that reads as the same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/text_reader.hpp"
#include "json/wire_json.hpp"

namespace {

template <class T, class Parse>
void check(Parse parse, std::string_view text) {
  auto first = parse(text);
  if (!first.ok()) {
    if (first.error().message.find(" at line ") == std::string::npos) __builtin_trap();
    return;
  }
  const std::string written = pelvarok::json::to_json_text(*first);
  auto again = pelvarok::json::read_from_text<T>(written);
  if (!again.ok() || !(*again == *first)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace pelvarok;
  check<Session>(parse_session, text);
  check<Paired>(parse_paired, text);
  check<ConnectResult>(parse_connect_result, text);
  check<Envelope>(parse_envelope, text);
  check<GrantBundle>(parse_grant_bundle, text);
  check<SyncResponse>(parse_sync_response, text);
  check<PrinterSettings>(parse_printer_settings, text);
  check<OfflineGrant>(parse_offline_grant, text);
  check<nlohmann::json>(parse_any_json, text);
  return 0;
}
