#pragma once
// The arguments of the device commands the keyring tests call again and
// again: pairing with a fake shop, the fake shop's cashier signing in, and
// the page's own request for the signed-in profile.

#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"

namespace pelvarok::testing {

inline nlohmann::json pairing_args(const std::string& base_url) {
  return {{"base_url", base_url}, {"code", FakeShopServer::kPairingCode}, {"name", "Kassa 1"}};
}

inline nlohmann::json sign_in_args() {
  return {{"email", FakeShopServer::kEmail}, {"password", FakeShopServer::kPassword}};
}

inline nlohmann::json profile_fetch_args() {
  return {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}, {"headers", nlohmann::json::array()}};
}

}  // namespace pelvarok::testing
