// Pairing against the desktop's real password store. The shop's pairing code
// works once: a desktop whose Secret Service cannot keep the device secret
// must find that out before the code is sent, or the owner has to make a new
// code and the till is left without its secret.
#include "remote/device_session.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "keyring/libsecret_store.hpp"
#include "support/private_session_bus.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::FakeShopServer;
using testing::TillFixture;

// No service is activated on this bus: a keyring runs only when a test starts one.
const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kNoServices);

constexpr const char* kPair = "/api/v1/device/pair";

class Keyring {
 public:
  explicit Keyring(const std::string& password) { pid_ = testing::start_keyring(password, &why_); }
  ~Keyring() { testing::stop_process(pid_); }
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;
  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string why_;
};

class PairingWithKeyring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kInner); }
  Result<DeviceContext> pair() {
    return pair_device(till.state().store, secrets, till.server().base_url(), FakeShopServer::kPairingCode, "Kassa 2",
                       1'700'000'000'000);
  }
  TillFixture till;
  LibsecretStore secrets;
};

struct UnusableKeyring {
  std::string label;
  std::optional<std::string> password;  // none: no keyring daemon at all
};
void PrintTo(const UnusableKeyring& c, std::ostream* os) { *os << c.label; }
class PairingWithoutUsableKeyring : public PairingWithKeyring,
                                    public ::testing::WithParamInterface<UnusableKeyring> {};

TEST_P(PairingWithoutUsableKeyring, FailsBeforeTheCodeIsSent) {
  std::optional<Keyring> keyring;
  if (GetParam().password) {
    keyring.emplace(*GetParam().password);
    ASSERT_TRUE(keyring->running()) << keyring->why();
  }
  auto d = pair();
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().code, "keychain_error");
  EXPECT_TRUE(d.error().message.starts_with("Kompyuterning parollar omboriga kirib bo'lmadi: ")) << d.error().message;
  EXPECT_EQ(till.server().count(kPair), 0u) << "the pairing code was spent";
  EXPECT_EQ(till.i64("SELECT count(*) FROM device_context"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PairingWithoutUsableKeyring,
                         ::testing::Values(UnusableKeyring{"NoSecretService", std::nullopt},
                                           UnusableKeyring{"KeyringWithoutACollection", std::string()}),
                         [](const auto& param_info) { return param_info.param.label; });

TEST_F(PairingWithKeyring, WorkingKeyringKeepsTheDeviceSecretAndNoTraceOfTheCheck) {
  Keyring keyring("test-keyring-password");
  ASSERT_TRUE(keyring.running()) << keyring.why();
  auto d = pair();
  ASSERT_TRUE(d.ok()) << d.error().display();
  EXPECT_EQ(till.server().count(kPair), 1u);
  EXPECT_EQ(testing::keyring_accounts(), std::vector<std::string>{"device_secret:" + d->device_id});
  EXPECT_EQ(secrets.get("device_secret:" + d->device_id)->value_or(""), *till.server().device_secret(d->device_id));
}

}  // namespace
}  // namespace pelvarok
