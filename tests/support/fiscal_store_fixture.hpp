#pragma once
// A fresh store file for the fiscal steps: its connection and the plain
// store lock they take, in a temporary directory of the test's own.

#include <gtest/gtest.h>

#include <optional>

#include "fiscal/store_access.hpp"
#include "offline/db.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

class FiscalStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn = std::move(c).value();
    store.emplace(conn);
  }

  TempDir dir;
  sqlite::Connection conn;
  std::optional<MutexStore> store;
};

}  // namespace pelvarok::testing
