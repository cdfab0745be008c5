/*
 * Checks which manifest address an update check asks for, given what the offline store holds. Each
 * case fills a fresh store, builds the update context over it, reads the base address back through
 * the context and turns it into a URL together with the built-in fallback.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

#include "offline/db.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/browser_login.hpp"
#include "remote/pairing.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"
#include "update/manifest.hpp"

namespace pelvarok {
namespace {

struct AddressCase {
  const char* name;
  std::optional<std::string> paired_base;  // a pairing row with this base_url
  std::optional<std::string> last_base;    // the stored "last_base_url"
  std::optional<std::string> manifest;     // the address the check asks
};

class UpdateAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UpdateAddress, ComesFromThePairingElseTheLastShopElseTheBuiltInOne) {
  const auto& c = GetParam();
  testing::TempDir dir;
  auto conn = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(conn.ok());
  AppState state(std::make_unique<MemorySecretStore>(), nullptr, std::move(*conn), std::nullopt,
                 initial_update_status("key"));
  {
    // The lock ends with this block, before the context reads the address back from the store.
    auto guard = lock_store(state.store);
    if (c.paired_base) {
      DeviceContext device{*c.paired_base, "dev-1", "t", "s", "n", "b", "r", "R", 1};
      ASSERT_TRUE(insert_device_context(guard.conn(), device).ok());
    }
    if (c.last_base) {
      ASSERT_TRUE(store_last_base_url(guard.conn(), *c.last_base, 5).ok());
    }
  }
  auto context = update_context_for(state, {});
  const auto base = context.read_base_url();
  // The view borrows the characters of base, so base has to outlive the call below; an empty view
  // means that no shop is known.
  std::optional<std::string_view> view;
  if (base) view = *base;
  EXPECT_EQ(update_manifest_url(view, context.fallback_manifest_url, true), c.manifest);
  EXPECT_EQ(context.fallback_manifest_url, "https://downloads.pelvarok.uz/downloads/desktop/latest.json");
}

// A pairing wins over the last shop. A paired plain http address gives no URL at all: it does not
// fall through to the built-in one, which serves only when neither row exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateAddress,
    ::testing::Values(
        AddressCase{"paired", std::string("https://dokon.uz"), std::string("https://other.uz"),
                    std::string("https://dokon.uz/downloads/desktop/latest.json")},
        AddressCase{"paired_plain_http_has_no_address", std::string("http://127.0.0.1:9"), std::nullopt, std::nullopt},
        AddressCase{"unpaired_last_shop", std::nullopt, std::string("https://other.uz"),
                    std::string("https://other.uz/downloads/desktop/latest.json")},
        AddressCase{"nothing_known", std::nullopt, std::nullopt,
                    std::string("https://downloads.pelvarok.uz/downloads/desktop/latest.json")}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
