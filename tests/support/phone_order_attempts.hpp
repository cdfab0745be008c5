#pragma once
// A phone order left open in the page state, as the page keeps it: the customer's data that must
// leave the till's files with the session or with the attempt.

#include <string>

namespace pelvarok::testing {

struct PhoneOrderCustomer {
  std::string phone;
  std::string name;
  std::string address;
};

// The page's open attempts holding one phone order's body under `key`, for the branch `branch`.
std::string phone_order_attempts(const PhoneOrderCustomer& customer, const std::string& branch, const std::string& key);

// `text` as the web view's storage keeps a value: UTF-16, low byte first (ASCII text only).
std::string utf16_low_first(const std::string& text);

}  // namespace pelvarok::testing
