/*
 * Builds test data for looking up a customer's details in stored files: the JSON text of an open
 * phone order, and the UTF-16 bytes of a given ASCII text.
 */
#include "support/phone_order_attempts.hpp"

#include <nlohmann/json.hpp>

namespace pelvarok::testing {

std::string phone_order_attempts(const PhoneOrderCustomer& customer, const std::string& branch, const std::string& key) {
  using nlohmann::json;
  const json body = {{"branch_id", branch},
                     {"fulfillment_type", "delivery"},
                     {"customer_phone", customer.phone},
                     {"customer_name", customer.name},
                     {"delivery_address", customer.address},
                     {"items", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})}};
  // The order body is stored as a string inside the outer JSON, so its quotes appear escaped
  // there, as in \"branch_id\".
  const json attempt = {{"key", key},
                        {"sent", json::array({{{"text", body.dump()}}})},
                        {"reused", false},
                        {"movesWhenSent", -1}};
  return json::array({json::array({"phone-order", attempt})}).dump();
}

std::string utf16_low_first(const std::string& text) {
  std::string wide;
  // Each character is followed by a zero byte: "AB" becomes 41 00 42 00, twice the input's length.
  for (char c : text) wide += std::string{c, '\0'};
  return wide;
}

}  // namespace pelvarok::testing
