#pragma once
// A fresh store file in a temporary directory of the test's own, opened
// (and so migrated) before each test.

#include <gtest/gtest.h>

#include <optional>

#include "offline/store_access.hpp"
#include "offline/db.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn = std::move(c).value();
  }

  TempDir dir;
  sqlite::Connection conn;
};

// The same store with the plain lock the fiscal steps take.
class FiscalStoreFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (!HasFatalFailure()) store.emplace(conn);
  }

  std::optional<MutexStore> store;
};

}  // namespace pelvarok::testing
