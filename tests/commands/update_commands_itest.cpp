// update_check and update_install through the real channel and dispatcher:
// the check against a local HTTPS download area, then the installation with
// its sync pass first (a waiting sale reaches the shop before the package is
// fetched), the progress announcements, the signature check, the AppImage
// replacement and the restart; a bad signature fails and leaves the release
// for another attempt.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>

#include "fakes/fake_shop_server.hpp"
#include "fakes/fake_update_server.hpp"
#include "state/state_access.hpp"
#include "support/command_harness.hpp"
#include "support/json_match.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"
#include "support/update_signer.hpp"
#include "update/check.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// publish() serves the manifest at this path, and the check has to request the same path under the
// base URL that SetUp gives it.
constexpr const char* kManifestPath = "/downloads/desktop/latest.json";
// Large enough for several progress events: three full steps of 262144 bytes reach 786432, and the
// last 213568 bytes bring the count to 1000000.
constexpr std::size_t kPackageSize = 1'000'000;

std::string make_package() {
  // The literal is split because E and F are hex digits, so "\x7fELF" in one piece would be read
  // as a longer escape. The explicit length takes exactly those four bytes.
  std::string p("\x7f" "ELF", 4);
  // The letters repeat every 23 bytes, which does not divide 262144, so a step that is lost,
  // repeated or swapped shifts the pattern and fails the comparison with the installed file.
  for (std::size_t i = 4; i < kPackageSize; ++i) p.push_back(static_cast<char>('a' + i % 23));
  return p;
}

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificates come first because the update server is constructed from them, and the
    // update context later trusts their root.
    certs_ = make_test_certificates(cert_dir_.path());
    updates_ = std::make_unique<FakeUpdateServer>(certs_);
    appimage_ = dir_.file("Zaviv.AppImage");
    write_file(appimage_, "old program");
    ::chmod(appimage_.c_str(), 0755);
    ::setenv("APPIMAGE", appimage_.c_str(), 1);
    {
      // The harness was constructed before SetUp ran, so its state predates APPIMAGE and this
      // signer's key. The status is replaced under the mutex that guards it.
      std::lock_guard lock(h.state().update_mutex);
      h.state().update = initial_update_status(signer_.public_key_text());
    }
    // Starts from the program's own context and replaces only the key, the extra root and the base
    // URL, so the rest of the update path stays as in production.
    h.services().update_context = [this](AppState& state, UpdateEventSink sink) {
      UpdateContext context = update_context_for(state, std::move(sink));
      context.updater.public_key = signer_.public_key_text();
      context.updater.extra_root_pem = certs_.root_pem;
      const std::string base = updates_->base_url();
      // Returns the update server's address whether or not a till is paired, which lets the
      // bad-signature test check for updates without pairing.
      context.read_base_url = [base]() -> std::optional<std::string> { return base; };
      return context;
    };
    // Counts the restart instead of replacing the test process, so the events and the answer that
    // follow can still be read.
    h.services().install.restart = [this] {
      ++restarts_;
      return std::string();
    };
    GrantSpec grant;
    // The grant is already a minute old and runs for another 24 hours, so it is current throughout
    // the test.
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 86'400'000;
    shop_.set_grant(grant);
  }
  // The variable belongs to the whole process and would otherwise point later tests at a deleted
  // directory.
  void TearDown() override { ::unsetenv("APPIMAGE"); }

  void publish(const std::string& package, bool valid_signature) {
    // The bad signature is made with the same key over the package plus one byte, so it is the
    // content that does not match, not the signer.
    const std::string signature = signer_.signature_text(valid_signature ? package : package + "x");
    const json manifest = {
        {"version", "9.9.9"},
        {"notes", "Yangi imkoniyatlar"},
        {"download_page", "https://pelvarok.uz/yuklab-olish"},
        {"platforms",
         {{"linux-x86_64-appimage", {{"url", updates_->url("/pkg/Zaviv.AppImage")}, {"signature", signature}}}}}};
    updates_->serve(kManifestPath, UpdateRoute{200, manifest.dump(), "application/json"});
    updates_->serve("/pkg/Zaviv.AppImage", UpdateRoute{200, package});
  }

  // A paired, signed-in till with its grant and one sale waiting for upload.
  void till_with_a_waiting_sale() {
    ASSERT_EQ(h.call("device_pair", json{{"base_url", shop_.base_url()},
                                         {"code", FakeShopServer::kPairingCode},
                                         {"name", "Kassa 1"}})["ok"],
              true);
    ASSERT_EQ(h.call("device_sign_in", json{{"email", FakeShopServer::kEmail},
                                            {"password", FakeShopServer::kPassword}})["ok"],
              true);
    // Synchronising before the sale is recorded fetches the grant and leaves the sale waiting, so
    // the installation's own pass has something to send.
    ASSERT_EQ(h.call("sync_now", json::object())["value"]["grant_renewed"], true);
    const json sale = h.call(
        "journal_record_sale",
        json{{"input",
              {{"client_sale_id", sale_id(5)},
               {"expected_total_amount", 500000},
               {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
               {"payments", json::array({{{"method", "card"}, {"amount", 500000}}})}}}});
    ASSERT_EQ(sale["ok"], true) << sale;
    (void)h.take_log();
    (void)h.take_wakes();
  }

  // The log as "event:phase" for update events, "sync:sent=N" and "answer".
  std::vector<std::string> story() {
    // Taking the log empties it, so each call tells only what happened since the previous one.
    std::vector<std::string> out;
    for (const auto& e : h.take_log()) {
      if (e.name == "desktop://update") {
        std::string item = "update:" + e.payload["phase"].get<std::string>();
        // A downloading event with 262144 bytes becomes "update:downloading@262144"; the first
        // one, at zero bytes, gets no suffix.
        if (e.payload["phase"] == "downloading" && e.payload["downloaded"] != 0) {
          item += "@" + std::to_string(e.payload["downloaded"].get<std::uint64_t>());
        }
        out.push_back(item);
      } else if (e.name == "desktop://sync") {
        out.push_back("sync:sent=" + std::to_string(e.payload["sent"].get<int>()));
      } else {
        out.push_back(e.name);
      }
    }
    return out;
  }

  TempDir cert_dir_;
  TestCertificates certs_;
  std::unique_ptr<FakeUpdateServer> updates_;
  TempDir dir_;
  std::string appimage_;
  UpdateSigner signer_;
  FakeShopServer shop_;
  // Declared after the servers, the signer and the directories, so it is destroyed before them:
  // its update context reaches updates_ and signer_ through the fixture.
  CommandHarness h;
  std::atomic<int> restarts_{0};
};

TEST_F(UpdateCommands, InstallSendsTheSalesFirstThenDownloadsVerifiesInstallsAndRestarts) {
  const std::string package = make_package();
  publish(package, true);
  till_with_a_waiting_sale();

  // The check must come first, because the installation uses the release it leaves in the state.
  const json checked = h.call("update_check", json::object());
  EXPECT_TRUE(JsonMatches(
      json::parse(R"({"ok":true,"value":{"enabled":true,"current_version":"0.2.2","available":{"version":"9.9.9","notes":"Yangi imkoniyatlar","pub_date":null,"download_page":"https://pelvarok.uz/yuklab-olish"},"required_by_server":"<any>","checked_at_ms":"<any>","phase":"idle","downloaded":0,"total":null,"error":null}})"),
      checked));
  EXPECT_EQ(story(), (std::vector<std::string>{"update:checking", "update:idle", "answer"}));

  const json installed = h.call("update_install", json::object());
  EXPECT_EQ(installed, json::parse(R"({"ok":true,"value":null})"));
  // The pass renewed the grant, so the state is announced again, still syncing.
  EXPECT_EQ(story(), (std::vector<std::string>{"update:syncing", "sync:sent=1", "update:syncing", "update:downloading",
                                               "update:downloading@262144", "update:downloading@524288",
                                               "update:downloading@786432", "update:downloading@1000000",
                                               "update:installing", "update:restarting", "answer"}));
  // One receipt means the sale reached the shop exactly once.
  EXPECT_EQ(shop_.sale_receipts().at(sale_id(5)), 1);
  EXPECT_EQ(read_file(appimage_), package);
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(h.take_wakes(), 0u);

  // The release was taken: a second installation finds none.
  EXPECT_EQ(h.call("update_install", json::object()),
            json::parse(R"({"ok":false,"error":{"code":"no_update","message":"Yangilanish topilmadi. Avval tekshiring"}})"));
  // The refusal comes before anything is announced, so no sync pass or download starts.
  EXPECT_EQ(story(), (std::vector<std::string>{"answer"}));
}

TEST_F(UpdateCommands, ABadSignatureFailsAndLeavesTheReleaseForAnotherAttempt) {
  // At 100000 bytes the package is smaller than one progress step, so a single event reports the
  // whole download.
  publish(std::string(100'000, 'p'), false);
  ASSERT_EQ(h.call("update_check", json::object())["ok"], true);
  (void)h.take_log();

  const json failed = h.call("update_install", json::object());
  EXPECT_EQ(failed, json::parse(R"({"ok":false,"error":{"code":"update_failed","message":"Yangilanish o'rnatilmadi: The signature verification failed"}})"));
  // With no sale waiting the pass sends 0 and the installation continues. The failure follows
  // "installing", so the signature is rejected only after the full download, but before the
  // AppImage is touched.
  EXPECT_EQ(story(), (std::vector<std::string>{"update:syncing", "sync:sent=0", "update:downloading",
                                               "update:downloading@100000", "update:installing", "update:failed",
                                               "answer"}));
  EXPECT_EQ(read_file(appimage_), "old program");
  EXPECT_EQ(restarts_, 0);
  // The failure also stays in the state, so a page that asks later sees the same text as the
  // command's answer.
  const json shown = h.call("update_status", json::object());
  EXPECT_EQ(shown["value"]["phase"], "failed");
  EXPECT_EQ(shown["value"]["error"], "Yangilanish o'rnatilmadi: The signature verification failed");
  (void)h.take_log();

  // "Qayta urinish": the same release again, from the start.
  EXPECT_EQ(h.call("update_install", json::object())["error"]["code"], "update_failed");
  // Had the failed attempt used up the release, the answer would be "no_update" and the story
  // would hold no "update:syncing".
  const auto again = story();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), "update:syncing");
}

}  // namespace
}  // namespace pelvarok::testing
