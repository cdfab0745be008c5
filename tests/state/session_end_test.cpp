// What of the page state outlives a session, on a real page-state file: what
// the till owes whoever is at it stays as it was, the session's open attempts
// go and leave no byte of themselves in any file of the folder, and a
// purchase an earlier version of the page kept among them stays there. An
// unpairing keeps nothing: what the till owed was that shop's.

#include "state/session_end.hpp"

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "offline/db.hpp"
#include "offline/page_state.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::TempDir;

// Each attempt is a pair of target and details. This one carries a phone number, which the byte
// search below looks for in the files.
const std::string kPhoneOrder =
    R"(["phone-order",{"key":"k-2","sent":[{"text":"{\"customer_phone\":\"+998901112233\"}"}],"reused":false}])";
const std::string kSale = R"(["sale:9f1c",{"key":"k-1","sent":[{"text":"{\"lines\":[]}"}],"reused":false}])";
// The bare target sale is the older form, without the colon and id that kSale has; both count as
// purchases.
const std::string kEarlierSale = R"(["sale",{"key":"k-0","sent":[{"text":"{}"}],"reused":true}])";

// An empty kept means that the entry is dropped; otherwise it is the exact text that must remain.
struct KeptCase {
  const char* name;
  std::string key;
  std::string value;
  std::optional<std::string> kept;
};

class KeptPastASession : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptPastASession, IsWhatTheTillOwesWhoeverIsAtIt) {
  const KeptCase& c = GetParam();
  EXPECT_EQ(kept_past_a_session(c.key, c.value), c.kept);
}

// Keys that begin with zaviv.owed. keep their text untouched, even when it is not JSON, and
// zaviv.owedx does not qualify. Under zaviv.attempts only purchases are kept, so a phone order
// followed by two sales leaves a list of the two sales in their old order. If no purchase is left,
// or the text is not a readable list, the whole entry goes. Targets must be sale or begin with
// sale and a colon, so salesman and sale-x are dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeptPastASession,
    ::testing::Values(
        KeptCase{"OwedReceipt", "zaviv.owed.receipt", R"({"client_sale_id":"s-1"})", R"({"client_sale_id":"s-1"})"},
        KeptCase{"OwedPurchases", "zaviv.owed.purchases", "[" + kSale + "]", "[" + kSale + "]"},
        KeptCase{"OwedTextThatIsNoJson", "zaviv.owed.registrations", "not json", "not json"},
        KeptCase{"OnlyAPhoneOrder", "zaviv.attempts", "[" + kPhoneOrder + "]", std::nullopt},
        KeptCase{"PurchasesAmongTheAttempts", "zaviv.attempts",
                 "[" + kPhoneOrder + "," + kSale + "," + kEarlierSale + "]", "[" + kSale + "," + kEarlierSale + "]"},
        KeptCase{"OnlyPurchasesStayAsTheyWere", "zaviv.attempts", "[" + kSale + "]", "[" + kSale + "]"},
        KeptCase{"AttemptsThatDoNotRead", "zaviv.attempts", "[[\"sale\"", std::nullopt},
        KeptCase{"AttemptsThatAreNoList", "zaviv.attempts", R"({"sale":1})", std::nullopt},
        KeptCase{"ATargetThatOnlyBeginsLikeASale", "zaviv.attempts", R"([["salesman",{}],["sale-x",{}]])",
                 std::nullopt},
        KeptCase{"AnyOtherKey", "zaviv.draft", "[" + kSale + "]", std::nullopt},
        KeptCase{"APrefixWithoutItsDot", "zaviv.owedx", "x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionPageData, LeavesNoByteOfTheSessionsAttemptsAndKeepsWhatIsOwed) {
  TempDir dir;
  const std::string file = dir.file(std::string(kPageStateFileName));
  const std::string owed = R"({"client_sale_id":"s-1"})";
  {
    auto store = PageStateStore::open(file);
    ASSERT_TRUE(store) << store.error().diagnostic();
    ASSERT_TRUE((*store)->write("zaviv.attempts", "[" + kPhoneOrder + "," + kSale + "]"));
    ASSERT_TRUE((*store)->write("zaviv.owed.receipt", owed));
    ASSERT_TRUE((*store)->write("zaviv.session.note", std::string("+998901112233")));
    // Proves that the number really is on disk and that the search finds it; without this the
    // empty result after keep_only would prove nothing.
    ASSERT_EQ(testing::files_holding(dir, "+998901112233"), std::vector<std::string>{std::string(kPageStateFileName)});

    // The number sits in two entries that take different paths: the attempts are rewritten with
    // the sale alone, and the session note is deleted whole.
    ASSERT_TRUE((*store)->keep_only(kept_past_a_session));
    // Still open: nothing waits for a clean close to remove it.
    EXPECT_EQ(testing::files_holding(dir, "+998901112233"), std::vector<std::string>{});
  }
  // The first store has closed with its scope, so these values are read back from the file and not
  // from memory.
  auto store = PageStateStore::open(file);
  ASSERT_TRUE(store) << store.error().diagnostic();
  EXPECT_EQ(*(*store)->read("zaviv.attempts"), "[" + kSale + "]");
  EXPECT_EQ(*(*store)->read("zaviv.owed.receipt"), owed);
  EXPECT_EQ(*(*store)->read("zaviv.session.note"), std::nullopt);
}

TEST(PairingPageData, LeavesNothingOfWhatTheTillOwedThatShop) {
  TempDir dir;
  auto conn = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(conn.ok());
  // The state gets no printer backend, because nothing in this test prints.
  AppState state(std::make_unique<MemorySecretStore>(), nullptr, std::move(*conn), std::nullopt, UpdateStatus{});
  auto store = PageStateStore::open(dir.file(std::string(kPageStateFileName)));
  ASSERT_TRUE(store) << store.error().diagnostic();
  state.page_state = std::move(*store);
  // All four keys have the owed prefix and would outlive the end of a session, so finding them
  // gone shows that unpairing applies a stricter rule.
  for (const char* key : {"zaviv.owed.refusals", "zaviv.owed.registrations", "zaviv.owed.purchases", "zaviv.owed.receipts"}) {
    ASSERT_TRUE(state.page_state->write(key, R"([{"order_id":"o-shop-1"}])"));
  }
  // A purchase among the attempts would also be kept past a session, but not past an unpairing.
  ASSERT_TRUE(state.page_state->write("zaviv.attempts", "[" + kSale + "]"));

  forget_pairing_page_data(state);
  for (const char* key : {"zaviv.owed.refusals", "zaviv.owed.registrations", "zaviv.owed.purchases", "zaviv.owed.receipts", "zaviv.attempts"}) {
    EXPECT_EQ(*state.page_state->read(key), std::nullopt) << key;
  }
  // The page store is still open inside the state, so the bytes must be gone without waiting for
  // it to close.
  EXPECT_EQ(testing::files_holding(dir, "o-shop-1"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelvarok
