/*
 * Runs a node server as a child process, learns its port from the first line of its log, and
 * points a C++ shop fake at that port. The constructor reports a failed start through error_ and
 * leaves port_ at 0, so ok() has to be checked before port() is handed on. state() asks the
 * running server anew on each call.
 */
#include "support/page_shop.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {

void forward_to_page_shop(FakeShopServer& shop, const PageShop& page) {
  shop.forward_to(page.port());
  shop.set_catalog_json(
      R"({"branch_id":"b-1","products":[{"id":"p-non","name":"Non","kind":"goods","unit":"pcs",)"
      R"("allow_fractional":false,"track_stock":true,"modifier_group_ids":[],"variants":[{"id":"v-non",)"
      R"("name":"","sku":"NON-1","barcode":"4780000000011","price_amount":500000}]}]})");
  GrantSpec grant;
  // Both ends hang on the clock at this call: one minute back and 72 hours ahead, a window of
  // 259,260,000 ms.
  grant.issued_at_ms = now_ms() - 60'000;
  grant.offline_until_ms = now_ms() + 72LL * 3600 * 1000;
  // The key has to be the variant id in the catalog above, or the quota would cover nothing that
  // catalog sells.
  grant.quota = {{"v-non", 100'000}};
  shop.set_grant(grant);
}

PageShop::PageShop(const std::string& scenario) {
  std::vector<std::string> argv = {"node", std::string(PELVAROK_SOURCE_DIR) + "/web/tests/fake-server/serve.mjs"};
  if (!scenario.empty()) argv.insert(argv.end(), {"--scenario", scenario});
  const std::string out = dir_.file("serve.log");
  pid_ = spawn_process(argv, {}, out);
  // port_ is still 0 here, so ok() is false, and the destructor finds no process to stop.
  if (pid_ <= 0) {
    error_ = "cannot start node";
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = read_file(out);
    // The log is read whole on each pass, and its first line is parsed only once the newline is
    // there, so a half-written port number is never taken.
    const auto line_end = text.find('\n');
    if (line_end != std::string::npos) {
      const auto first = nlohmann::json::parse(text.substr(0, line_end), nullptr, false);
      // Parsing with exceptions off turns bad text into a value that is no object, so a first line
      // without a port ends the wait at once with that text as the error.
      if (first.is_object() && first.contains("port") && first["port"].is_number_unsigned()) {
        port_ = first["port"].get<std::uint16_t>();
        return;
      }
      error_ = "the fake shop server said: " + text;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "the fake shop server named no port: " + read_file(out);
}

PageShop::~PageShop() {
  // This body runs before dir_ is destroyed, so the server is stopped while the directory of its
  // log still exists.
  if (pid_ > 0) stop_process(pid_, 3000);
}

nlohmann::json PageShop::state() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  auto res = client.Get("/__test/state");
  if (!res || res->status != 200) return nullptr;
  return nlohmann::json::parse(res->body, nullptr, false);
}

}  // namespace pelvarok::testing
