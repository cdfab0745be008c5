#include "state/session_end.hpp"

#include <nlohmann/json.hpp>

#include "offline/page_state.hpp"

namespace pelvarok {
namespace {

// A purchase's target among the attempts: "sale", or "sale:" and its own id.
bool is_purchase(const nlohmann::ordered_json& entry) {
  if (!entry.is_array() || entry.empty() || !entry[0].is_string()) return false;
  const auto& target = entry[0].get_ref<const std::string&>();
  return target == "sale" || target.starts_with("sale:");
}

}  // namespace

std::optional<std::string> kept_past_a_session(std::string_view key, const std::string& value) {
  if (key.starts_with(kOwedPageStatePrefix)) return value;
  if (key != kPageAttemptsKey) return std::nullopt;
  // Text that does not read is no purchase the page could complete.
  const auto entries = nlohmann::ordered_json::parse(value, nullptr, false);
  if (!entries.is_array()) return std::nullopt;
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    if (is_purchase(entry)) kept.push_back(entry);
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() == entries.size()) return value;
  return kept.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void forget_session_page_data(AppState& state) {
  // A failure is said by the page state itself, on stderr and in desktop_status.
  if (state.page_state) (void)state.page_state->keep_only(kept_past_a_session);
}

void forget_pairing_page_data(AppState& state) {
  if (state.page_state) {
    (void)state.page_state->keep_only([](std::string_view, const std::string&) -> std::optional<std::string> { return std::nullopt; });
  }
}

}  // namespace pelvarok
