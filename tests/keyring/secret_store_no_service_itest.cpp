// The secret store on a session bus where no Secret Service exists.
#include "keyring/secret_store.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "keyring/libsecret_store.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok {
namespace {

const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kNoServices);

// One store call as a table row. run turns the call's differing result types into a plain
// OfflineError; a call that succeeds yields a default one, which the comparison with
// "keychain_error" is there to catch.
struct Operation {
  const char* name;
  std::function<OfflineError(SecretStore&)> run;
};

class NoSecretService : public ::testing::TestWithParam<Operation> {};

TEST_P(NoSecretService, FailsWithKeychainErrorAndTheClientText) {
  ASSERT_TRUE(kInner);
  LibsecretStore store;
  const OfflineError error = GetParam().run(store);
  EXPECT_EQ(error.code, "keychain_error");
  const std::string prefix = "Kompyuterning parollar omboriga kirib bo'lmadi: ";
  // rfind with start position 0 can match at the very beginning alone, so this is a prefix test.
  // The text after the prefix comes from the client library and is checked just for being there.
  ASSERT_EQ(error.message.rfind(prefix, 0), 0u) << error.message;
  EXPECT_GT(error.message.size(), prefix.size()) << "the client's own text follows";
  EXPECT_FALSE(error.details.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, NoSecretService,
    ::testing::Values(
        Operation{"get",
                  [](SecretStore& s) {
                    auto r = s.get("session_token");
                    return r.ok() ? OfflineError{} : r.error();
                  }},
        Operation{"set",
                  [](SecretStore& s) {
                    auto r = s.set("session_token", "t");
                    return r.ok() ? OfflineError{} : r.error();
                  }},
        Operation{"remove",
                  [](SecretStore& s) {
                    auto r = s.remove("session_token");
                    // The row's name becomes part of the test's name, so it must be unique and
                    // made of letters, digits or underscores.
                    return r.ok() ? OfflineError{} : r.error();
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
