// The page's kept state on a real SQLite file: what a write answered is read
// back after the file is opened again, bad input changes nothing, and a value
// forgotten or replaced leaves no byte of itself in any file of the folder.

#include "offline/page_state.hpp"

#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/command_args.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::TempDir;

class PageState : public ::testing::Test {
 protected:
  std::unique_ptr<PageStateStore> open() {
    auto store = PageStateStore::open(dir.file(std::string(kPageStateFileName)));
    EXPECT_TRUE(store) << store.error().diagnostic();
    return store ? std::move(*store) : nullptr;
  }
  std::optional<std::string> read(PageStateStore& store, std::string_view key) {
    auto value = store.read(key);
    EXPECT_TRUE(value) << value.error().diagnostic();
    return value ? *value : std::nullopt;
  }
  // Every file in the folder that holds `bytes`.
  std::vector<std::string> files_holding(const std::string& bytes) {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (testing::read_file(dir.file(name)).find(bytes) != std::string::npos) found.push_back(name);
    }
    if (d) ::closedir(d);
    return found;
  }

  TempDir dir;
};

TEST_F(PageState, WhatAWriteAnsweredIsReadBackAfterTheFileIsOpenedAgain) {
  {
    auto store = open();
    ASSERT_TRUE(store->write("attempts", std::string(R"([["sale",{"key":"k-1"}]])")));
    ASSERT_TRUE(store->write("owed", std::string("first")));
    ASSERT_TRUE(store->write("owed", std::string("second")));
    ASSERT_TRUE(store->write("gone", std::string("x")));
    ASSERT_TRUE(store->write("gone", std::nullopt));
    ASSERT_TRUE(store->write("never_kept", std::nullopt));  // forgetting what is not kept is no error
  }
  auto store = open();
  EXPECT_EQ(read(*store, "attempts"), R"([["sale",{"key":"k-1"}]])");
  EXPECT_EQ(read(*store, "owed"), "second");
  EXPECT_EQ(read(*store, "gone"), std::nullopt);
  EXPECT_EQ(read(*store, "never_kept"), std::nullopt);
  EXPECT_EQ(testing::file_mode(dir.file(std::string(kPageStateFileName))), 0600);
}

TEST_F(PageState, ABadKeyOrAnOversizedValueIsRefusedAndChangesNothing) {
  auto store = open();
  ASSERT_TRUE(store->write("k", std::string("kept")));
  const std::string at_limit(kMaxPageStateValueBytes, 'v');
  struct Bad {
    const char* name;
    std::string key;
    std::optional<std::string> value;
  };
  for (const Bad& bad : {Bad{"empty key", "", std::string("v")},
                         Bad{"long key", std::string(kMaxPageStateKeyBytes + 1, 'k'), std::string("v")},
                         Bad{"value over the limit", "k", at_limit + "v"},
                         Bad{"empty key forgetting", "", std::nullopt}}) {
    auto refused = store->write(bad.key, bad.value);
    ASSERT_FALSE(refused) << bad.name;
    EXPECT_EQ(refused.error().code, "invalid_args") << bad.name;
    EXPECT_EQ(read(*store, "k"), "kept") << bad.name;
  }
  ASSERT_TRUE(store->write("k", at_limit));
  EXPECT_EQ(read(*store, "k"), at_limit);
}

// A phone order's customer, kept as long as its attempt is open: once
// forgotten (or replaced by the next body) no file keeps a copy, whatever
// size the value had (a short one sits in the row's page, a long one in
// overflow pages of its own).
TEST_F(PageState, AForgottenOrReplacedValueLeavesNoByteInAnyFile) {
  const std::string phone = "+998901234567";
  for (std::size_t repeat : {1U, 40000U}) {
    std::string body = R"({"customer_phone":")" + phone + R"(","lines":[)";
    for (std::size_t i = 0; i < repeat; ++i) body += "1,";
    body += "1]}";
    {
      auto store = open();
      ASSERT_TRUE(store->write("attempts", body));
      ASSERT_TRUE(store->write("other", std::string("kept beside it")));
      EXPECT_EQ(files_holding(phone), std::vector<std::string>{std::string(kPageStateFileName)}) << repeat;
      ASSERT_TRUE(store->write("attempts", std::string(R"({"customer_phone":null})")));
      EXPECT_EQ(files_holding(phone), std::vector<std::string>{}) << "replaced, " << repeat;
      ASSERT_TRUE(store->write("attempts", body));
      ASSERT_TRUE(store->write("attempts", std::nullopt));
      // Still open: nothing waits for a clean close to remove it.
      EXPECT_EQ(files_holding(phone), std::vector<std::string>{}) << "forgotten, " << repeat;
    }
    auto store = open();
    EXPECT_EQ(read(*store, "other"), "kept beside it");
  }
}

}  // namespace
}  // namespace pelvarok
