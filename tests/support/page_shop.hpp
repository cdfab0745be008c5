#pragma once
// The page's fake shop server (web/tests/fake-server) as a process of its own
// on 127.0.0.1, in forwarded mode, for tests that put it behind the C++ fake of
// the device's protocol (FakeShopServer::forward_to). One source of the shop's
// behaviour serves the page's browser cases and the real window alike.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace pelvarok::testing {

class FakeShopServer;
class PageShop;

// `shop` hands the shop's own paths to `page`, and its offline grant, valid
// for three days from now, sells the page shop's bread (variant v-non) from a
// catalog of that one product: the till of the real-window cases that sell
// against the page's fake shop.
void forward_to_page_shop(FakeShopServer& shop, const PageShop& page);

class PageShop {
 public:
  // Starts `node web/tests/fake-server/serve.mjs` with the scenario (empty: the
  // plain seed) and waits until it names its port; see ok().
  explicit PageShop(const std::string& scenario = {});
  ~PageShop();
  PageShop(const PageShop&) = delete;
  PageShop& operator=(const PageShop&) = delete;

  [[nodiscard]] bool ok() const { return port_ != 0; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The server's whole state, for a test's checks (null when it cannot be read).
  [[nodiscard]] nlohmann::json state() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;
};

}  // namespace pelvarok::testing
