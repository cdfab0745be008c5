// The update check and installation against a local HTTPS server with its own
// test root: manifest outcomes, download progress, signature failures, status
// failures, transfer limits, and the atomic replacement of the AppImage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "fakes/fake_update_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"
#include "support/update_signer.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace pelvarok {
namespace {

using nlohmann::json;
using testing::FakeUpdateServer;
using testing::TempDir;
using testing::UpdateRoute;
using testing::UpdateSigner;

constexpr const char* kManifestPath = "/downloads/desktop/latest.json";

// Builds a package that begins with the ELF magic; a size below 4 still gives those 4 bytes. The
// filler repeats every 23 characters, a period that does not fit evenly into a power-of-two
// buffer, so lost or swapped chunks change the content.
std::string make_package(std::size_t size) {
  // The literal is split because E is a hex digit and would otherwise be read into the \x7f
  // escape.
  std::string p("\x7f" "ELF", 4);
  p.reserve(size);
  for (std::size_t i = 4; i < size; ++i) p.push_back(static_cast<char>('a' + i % 23));
  return p;
}

// Each call of check() or install() builds a new context over the same status cell and pending
// slot, so what a check finds is there for a later install within one test.
class UpdateFlow : public ::testing::Test {
 protected:
  // Runs once per suite and not once per test. The two parameterized classes below are suites of
  // their own, so each of them makes its certificates again.
  static void SetUpTestSuite() {
    cert_dir_ = new TempDir();
    certs_ = new testing::TestCertificates(testing::make_test_certificates(cert_dir_->path()));
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete cert_dir_;
  }
  void SetUp() override {
    server_ = std::make_unique<FakeUpdateServer>(*certs_);
    base_url_ = server_->base_url();
    appimage_ = dir_.file("Zaviv.AppImage");
    testing::write_file(appimage_, "old program");
    ::chmod(appimage_.c_str(), 0755);
    ::setenv("APPIMAGE", appimage_.c_str(), 1);
  }
  // The environment belongs to the whole process, so a path left here would reach the next test.
  void TearDown() override { ::unsetenv("APPIMAGE"); }

  // limits_ is copied here, while base_url_ is read when the check asks for it; both must be set
  // before check() or install(), which call this.
  UpdateContext context() {
    updater::UpdaterConfig config;
    config.public_key = signer_.public_key_text();
    // The local server's certificate descends from this test root; without it the TLS handshake
    // would fail before any HTTP answer.
    config.extra_root_pem = certs_->root_pem;
    config.limits = limits_;
    return UpdateContext{cell_,
                         pending_,
                         [this](const UpdateStatus& s) {
                           std::lock_guard lock(events_mutex_);
                           events_.push_back(s);
                         },
                         [this] { return base_url_; },
                         config,
                         "https://127.0.0.1:1/unused",
                         [] { return std::int64_t{1'700'000'000'000}; }};
  }

  void publish_release(const std::string& version, const std::string& package, bool valid_signature = true) {
    package_ = package;
    // The bad signature is a genuine one over other bytes, one x longer, so it is well formed and
    // fails only when verified against the package.
    const auto signature = valid_signature ? signer_.signature_text(package)
                                           : signer_.signature_text(package + "x");
    json manifest = {{"version", version},
                     {"notes", "Yangi imkoniyatlar"},
                     {"pub_date", "2025-03-07T14:30:15.250+05:00"},
                     {"download_page", "https://pelvarok.uz/yuklab-olish"},
                     {"platforms",
                      {{"linux-x86_64-appimage", {{"url", server_->url("/pkg/Zaviv.AppImage")}, {"signature", signature}}}}}};
    server_->serve(kManifestPath, UpdateRoute{200, manifest.dump(), "application/json"});
    server_->serve("/pkg/Zaviv.AppImage", UpdateRoute{200, package});
  }

  std::vector<UpdateStatus> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  std::vector<UpdatePhase> phases() {
    std::vector<UpdatePhase> out;
    for (auto& e : events()) out.push_back(e.phase);
    return out;
  }
  int request_count(const std::string& path) {
    int n = 0;
    for (auto& r : server_->requests()) n += r.path == path;
    return n;
  }
  InstallHooks hooks() {
    InstallHooks h;
    h.run_sync = [this] { ++sync_runs_; };
    // An empty string means the restart worked; any text is taken as the reason it failed.
    h.restart = [this] {
      ++restarts_;
      return std::string();
    };
    return h;
  }
  UpdateStatus check() {
    auto ctx = context();
    return check_for_update(ctx);
  }
  Result<void> install(const InstallHooks& h) {
    auto ctx = context();
    return install_update(ctx, h);
  }

  static TempDir* cert_dir_;
  static testing::TestCertificates* certs_;
  TempDir dir_;
  UpdateSigner signer_;
  std::unique_ptr<FakeUpdateServer> server_;
  // Empty means that no shop address is known, which sends the check to the fallback manifest.
  std::optional<std::string> base_url_;
  std::string appimage_;
  std::string package_;
  updater::TransferLimits limits_;
  std::mutex status_mutex_;
  // Members are initialised in the order of declaration, so signer_ has to stand above this line,
  // and each mutex and value above the cell or slot built on them.
  UpdateStatus status_ = initial_update_status(signer_.public_key_text());
  UpdateCell cell_{status_mutex_, status_};
  std::mutex pending_mutex_;
  std::optional<FoundUpdate> pending_update_;
  PendingUpdateSlot pending_{pending_mutex_, pending_update_};
  std::mutex events_mutex_;
  std::vector<UpdateStatus> events_;
  int sync_runs_ = 0;
  int restarts_ = 0;
};

TempDir* UpdateFlow::cert_dir_ = nullptr;
testing::TestCertificates* UpdateFlow::certs_ = nullptr;

TEST_F(UpdateFlow, FindsANewerReleaseAndKeepsItForInstallation) {
  publish_release("v0.3.0", make_package(1000));
  auto status = check();
  ASSERT_EQ(phases(), (std::vector{UpdatePhase::kChecking, UpdatePhase::kIdle}));
  EXPECT_EQ(status, events().back());
  ASSERT_TRUE(status.available.has_value());
  // The version loses its leading v, and the date is rewritten: 15.250 seconds becomes 15.25 and
  // the offset +05:00 becomes +05:00:00.
  EXPECT_EQ(*status.available, (AvailableUpdate{"0.3.0", "Yangi imkoniyatlar", "2025-03-07 14:30:15.25 +05:00:00",
                                                "https://pelvarok.uz/yuklab-olish"}));
  EXPECT_EQ(status.checked_at_ms, 1'700'000'000'000);
  EXPECT_FALSE(status.error.has_value());
  ASSERT_TRUE(pending_.update.has_value());
  EXPECT_EQ(pending_.update->download_url, server_->url("/pkg/Zaviv.AppImage"));
  auto log = server_->requests();
  // One request only: a check reads the manifest and leaves the package to the installation.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].accept, "application/json");
  EXPECT_EQ(log[0].user_agent, "pelvarok-desktop/" PELVAROK_VERSION);
}

struct CheckCase {
  const char* name;
  std::optional<std::string> base;  // "@" stands for the fake server
  int status;
  std::string body;
  const char* error;  // nullptr: no update
  bool fetched;
};

class UpdateCheckOutcome : public UpdateFlow, public ::testing::WithParamInterface<CheckCase> {};

// The first check finds 0.3.0 and fills both the status and the slot; the second gets the case's
// answer. This shows what each outcome clears: no update empties available, a failure leaves it,
// and neither touches the slot.
TEST_P(UpdateCheckOutcome, EndsIdleWithNoUpdateOrTheFailureText) {
  const auto& c = GetParam();
  publish_release("0.3.0", make_package(100));
  ASSERT_TRUE(check().available.has_value());  // an earlier release stays in the slot
  // The extra slashes must be cut before the manifest path is joined on, or the request would not
  // be counted under kManifestPath below.
  base_url_ = c.base == std::optional<std::string>("@") ? server_->base_url() + "///" : c.base;
  server_->serve(kManifestPath, UpdateRoute{c.status, c.body, "application/json"});
  auto status = check();
  EXPECT_EQ(status.phase, UpdatePhase::kIdle);
  // Checking is announced even when the address is refused and nothing is fetched.
  EXPECT_EQ(events()[events().size() - 2].phase, UpdatePhase::kChecking);
  EXPECT_EQ(status.checked_at_ms, 1'700'000'000'000);
  if (c.error) {
    EXPECT_EQ(status.error, c.error);
    EXPECT_TRUE(status.available.has_value()) << "a failed check keeps the earlier release";
  } else {
    EXPECT_FALSE(status.error.has_value());
    EXPECT_FALSE(status.available.has_value());
  }
  EXPECT_TRUE(pending_.update.has_value()) << "no outcome but a found release touches the slot";
  // One request belongs to the first check, so 1 means that the second never asked the server.
  EXPECT_EQ(request_count(kManifestPath), c.fetched ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckOutcome,
    ::testing::Values(
        CheckCase{"same_version", "@", 200, R"({"version":"0.2.2","url":"https://x.uz/p","signature":"c2ln"})",
                  nullptr, true},
        CheckCase{"older_version", "@", 200, R"({"version":"v0.2.1","url":"https://x.uz/p","signature":"c2ln"})",
                  nullptr, true},
        CheckCase{"no_content", "@", 204, "", nullptr, true},
        CheckCase{"server_error", "@", 500, "{}", "Could not fetch a valid release JSON from the remote", true},
        CheckCase{"not_found", "@", 404, "", "Could not fetch a valid release JSON from the remote", true},
        CheckCase{"not_json", "@", 200, "<html>", "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1", true},
        CheckCase{"no_platform_entry", "@", 200,
                  R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://x.uz/p","signature":"c2ln"}}})",
                  "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
                  "response `platforms` object",
                  true},
        CheckCase{"http_shop_address", std::string("http://127.0.0.1:1"), 200, "{}",
                  "Yangilanish manzili yo'q (do'konga ulaning)", false},
        CheckCase{"capital_scheme", std::string("HTTPS://127.0.0.1:1"), 200, "{}",
                  "Yangilanish manzili yo'q (do'konga ulaning)", false},
        CheckCase{"address_without_host", std::string("https://:8443"), 200, "{}", "empty host", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateFlow, WithoutAShopAddressAsksTheBuiltInManifest) {
  base_url_.reset();
  auto ctx = context();
  ctx.fallback_manifest_url = server_->url("/vendor/latest.json");
  server_->serve("/vendor/latest.json", UpdateRoute{204, "", "application/json"});
  auto status = check_for_update(ctx);
  // The streamed text is evaluated only when the expectation fails, so the empty optional is not
  // dereferenced on success.
  EXPECT_FALSE(status.error.has_value()) << *status.error;
  EXPECT_EQ(request_count("/vendor/latest.json"), 1);
}

TEST_F(UpdateFlow, DisabledUpdatesReturnTheStatusUnchangedAndFetchNothing) {
  std::mutex m;
  // A key of nothing but white space counts as no key.
  UpdateStatus off_status = initial_update_status("  \n");
  UpdateCell disabled{m, off_status};
  auto ctx = context();
  // Built anew around the second cell, while the emit hook, slot and server stay shared, so any
  // event or request would be seen below.
  UpdateContext off{disabled, pending_, ctx.emit, ctx.read_base_url, ctx.updater, ctx.fallback_manifest_url, ctx.now_ms};
  auto status = check_for_update(off);
  EXPECT_FALSE(status.enabled);
  EXPECT_EQ(status, initial_update_status(""));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdateFlow, ManifestRequestIsBoundedByItsTimeLimit) {
  limits_.manifest_timeout = std::chrono::milliseconds(1000);
  // The answer is held far beyond the limit: only the limit can end the request.
  server_->serve(kManifestPath, UpdateRoute{204, "", "application/json", true, 65536, {}, std::chrono::minutes(2)});
  const auto start = std::chrono::steady_clock::now();
  auto status = check();
  // Far below the hold, whatever the machine's speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ASSERT_TRUE(status.error.has_value());
  // The HTTP client's own text; which phase ran out depends on the machine's speed.
  EXPECT_NE(status.error->find("timed out after"), std::string::npos) << *status.error;
  EXPECT_EQ(status.phase, UpdatePhase::kIdle);
}

TEST_F(UpdateFlow, InstallDownloadsWithProgressReplacesTheAppImageAndRestarts) {
  const auto package = make_package(1'000'000);
  publish_release("0.3.0", package);
  ASSERT_TRUE(check().available.has_value());
  struct stat before{};
  ::stat(appimage_.c_str(), &before);
  const auto first_event = events().size();

  auto result = install(hooks());
  ASSERT_TRUE(result.ok()) << result.error().diagnostic();

  auto all = events();
  std::vector<UpdateStatus> seen(all.begin() + static_cast<long>(first_event), all.end());
  // Four fixed events, two at each end, and at least two of progress, so that the indexes below
  // are valid.
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0].phase, UpdatePhase::kSyncing);
  EXPECT_EQ(seen[0].downloaded, 0u);
  EXPECT_FALSE(seen[0].total.has_value());
  EXPECT_EQ(seen[1].phase, UpdatePhase::kDownloading);
  EXPECT_EQ(seen[seen.size() - 2].phase, UpdatePhase::kInstalling);
  EXPECT_EQ(seen.back().phase, UpdatePhase::kRestarting);
  // Progress: every announcement at least 262,144 bytes after the one before,
  // or the announced total, which is announced exactly once and last.
  std::uint64_t last = 0;
  int at_total = 0;
  for (std::size_t i = 2; i < seen.size() - 2; ++i) {
    EXPECT_EQ(seen[i].phase, UpdatePhase::kDownloading);
    EXPECT_EQ(seen[i].total, 1'000'000u);
    // The first announcement is measured from 0. The last may be a shorter step, since it has to
    // land on the total.
    EXPECT_TRUE(seen[i].downloaded - last >= 262'144 || seen[i].downloaded == 1'000'000) << seen[i].downloaded;
    at_total += seen[i].downloaded == 1'000'000;
    last = seen[i].downloaded;
  }
  // 262,144 goes three times into 1,000,000, which is 786,432; the 213,568 bytes left are less
  // than a step and are covered by the announcement of the total. With the four fixed events that
  // makes 8.
  EXPECT_EQ(seen.size() - 4, 4u) << "three steps of 256 KiB and the completion";
  EXPECT_EQ(at_total, 1);
  EXPECT_EQ(last, 1'000'000u);
  EXPECT_EQ(sync_runs_, 1);
  EXPECT_EQ(restarts_, 1);

  EXPECT_EQ(testing::read_file(appimage_), package);
  EXPECT_EQ(testing::file_mode(appimage_) & 0777, 0755);
  struct stat after{};
  ::stat(appimage_.c_str(), &after);
  // A rename puts a new inode under the old name, so a program still running from the old file
  // keeps its content.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename, not rewritten in place";
  // The certificates live in a directory of their own, so the AppImage is the only file expected
  // here.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left beside the AppImage";
  auto log = server_->requests();
  EXPECT_EQ(log.back().accept, "application/octet-stream");
}

TEST_F(UpdateFlow, PackageWithoutAnnouncedLengthIsCountedWithoutATotal) {
  publish_release("0.3.0", make_package(600'000));
  server_->serve("/pkg/Zaviv.AppImage", UpdateRoute{200, package_, "application/octet-stream", false});
  ASSERT_TRUE(check().available.has_value());
  const auto first_event = events().size();
  ASSERT_TRUE(install(hooks()).ok());
  auto all = events();
  std::vector<UpdateStatus> progress;
  for (auto i = first_event; i < all.size(); ++i) {
    EXPECT_FALSE(all[i].total.has_value());
    // The first downloading event, at 0 bytes, is no progress and is skipped.
    if (all[i].phase == UpdatePhase::kDownloading && all[i].downloaded > 0) progress.push_back(all[i]);
  }
  ASSERT_EQ(progress.size(), 2u);  // 600,000 bytes hold two steps of 262,144
  EXPECT_GE(progress[0].downloaded, 262'144u);
  EXPECT_GE(progress[1].downloaded - progress[0].downloaded, 262'144u);
  // At most 75,712 bytes remain after two steps, less than a third one, and there is no total to
  // announce, so the full count appears only with the later phases.
  EXPECT_EQ(all.back().downloaded, 600'000u);
}

// Declared ahead because the two types need each other: the case takes the fixture by reference,
// and the fixture takes the case as its parameter.
class UpdateInstallFailure;
struct FailureCase {
  const char* name;
  std::function<void(UpdateInstallFailure&)> arrange;
  const char* message;  // after the prefix; nullptr: checked by prefix only
  const char* prefix;
};

// The public members open the protected parts of UpdateFlow to the arrange functions, which are
// written outside the class.
class UpdateInstallFailure : public UpdateFlow, public ::testing::WithParamInterface<FailureCase> {
 public:
  void serve_package(UpdateRoute route) { server_->serve("/pkg/Zaviv.AppImage", std::move(route)); }
  void set_limits(updater::TransferLimits l) { limits_ = l; }
  void publish(bool valid) { publish_release("0.3.0", make_package(300'000), valid); }
  void no_appimage() { ::unsetenv("APPIMAGE"); }
  const std::string& package() const { return package_; }
};

TEST_P(UpdateInstallFailure, FailsWithTheTextKeepsTheReleaseAndLeavesTheAppImage) {
  const auto& c = GetParam();
  publish(true);
  // Runs before the check, which must still find the release: each case spoils only what the
  // installation meets, such as the signature, the package, the limits or APPIMAGE.
  c.arrange(*this);
  ASSERT_TRUE(check().available.has_value());
  auto result = install(hooks());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "update_failed");
  const std::string prefix = "Yangilanish o'rnatilmadi: ";
  if (c.message) {
    EXPECT_EQ(result.error().message, prefix + c.message);
  } else {
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(result.error().message.rfind(prefix + c.prefix, 0), 0u) << result.error().message;
  }
  EXPECT_FALSE(result.error().details.has_value());
  auto last = events().back();
  EXPECT_EQ(last.phase, UpdatePhase::kFailed);
  EXPECT_EQ(last.error, result.error().message);
  EXPECT_TRUE(pending_.update.has_value()) << "the release waits for another attempt";
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(testing::read_file(appimage_), "old program");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallFailure,
    ::testing::Values(
        FailureCase{"bad_signature", [](auto& fx) { fx.publish(false); }, "The signature verification failed", ""},
        FailureCase{"package_not_found",
                    [](auto& fx) { fx.serve_package(UpdateRoute{404, "missing", "text/plain"}); },
                    "`Download request failed with status: 404 Not Found`", ""},
        FailureCase{"package_unknown_status",
                    [](auto& fx) { fx.serve_package(UpdateRoute{599, "", "text/plain"}); },
                    "`Download request failed with status: 599 <unknown status code>`", ""},
        FailureCase{"not_an_appimage", [](auto& fx) { fx.no_appimage(); },
                    "the program does not run from an AppImage, so the update cannot be installed here", ""},
        FailureCase{"stalled_transfer",
                    [](auto& fx) {
                      updater::TransferLimits l;
                      // 4,000 bytes and then silence stay below 10,000 bytes per second for the 1
                      // s window, so the transfer is given up.
                      l.low_speed_bytes = 10'000;
                      l.low_speed_window = std::chrono::seconds(1);
                      fx.set_limits(l);
                      UpdateRoute r{200, fx.package()};
                      // 4,000 bytes, then nothing until the client gives up: held far
                      // beyond the window, so no machine is slow enough to see the rest.
                      r.stall_after = 4'000;
                      r.stall_for = std::chrono::minutes(2);
                      fx.serve_package(r);
                    },
                    nullptr, "Operation too slow"},
        FailureCase{"larger_than_allowed",
                    [](auto& fx) {
                      updater::TransferLimits l;
                      l.max_package_bytes = 200'000;
                      fx.set_limits(l);
                    },
                    "the update package is larger than the allowed 200000 bytes", ""},
        FailureCase{"larger_than_allowed_without_length",
                    [](auto& fx) {
                      updater::TransferLimits l;
                      l.max_package_bytes = 200'000;
                      fx.set_limits(l);
                      // Without an announced length the excess shows only in the bytes received:
                      // 300,000 against the 200,000 allowed.
                      fx.serve_package(UpdateRoute{200, fx.package(), "application/octet-stream", false});
                    },
                    "the update package is larger than the allowed 200000 bytes", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateFlow, ASlowButMovingTransferFinishes) {
  // The transfer lasts several windows but moves at 80 times the floor, so a
  // busy machine's slower start or hiccups cannot bring it under the floor.
  limits_.low_speed_bytes = 1'000;
  limits_.low_speed_window = std::chrono::seconds(1);
  publish_release("0.3.0", make_package(240'000));
  UpdateRoute slow{200, package_};
  // 12 pieces of 20,000 bytes have 11 pauses between them, 2.75 s in all, so the transfer outlasts
  // the 1 s window.
  slow.piece = 20'000;
  slow.pause_between_pieces = std::chrono::milliseconds(250);  // 80 KB/s for 2.75 s
  server_->serve("/pkg/Zaviv.AppImage", slow);
  ASSERT_TRUE(check().available.has_value());
  auto result = install(hooks());
  ASSERT_TRUE(result.ok()) << result.error().diagnostic();
  EXPECT_EQ(testing::read_file(appimage_), package_);
}

TEST_F(UpdateFlow, RetryAfterAFailureStartsAgainFromSyncingWithTheSameRelease) {
  publish_release("0.3.0", make_package(300'000));
  // Only the package route fails, so the check still finds the release and the first installation
  // ends on the 503.
  server_->serve("/pkg/Zaviv.AppImage", UpdateRoute{503, "", "text/plain"});
  ASSERT_TRUE(check().available.has_value());
  ASSERT_FALSE(install(hooks()).ok());
  server_->serve("/pkg/Zaviv.AppImage", UpdateRoute{200, package_});
  const auto first_event = events().size();
  // No new check is made: the failed installation left the release in the slot, and the retry
  // clears the old error and byte count.
  auto result = install(hooks());
  ASSERT_TRUE(result.ok()) << result.error().diagnostic();
  auto syncing = events()[first_event];
  EXPECT_EQ(syncing.phase, UpdatePhase::kSyncing);
  EXPECT_FALSE(syncing.error.has_value());
  EXPECT_EQ(syncing.downloaded, 0u);
  EXPECT_EQ(testing::read_file(appimage_), package_);
}

TEST_F(UpdateFlow, InstallWithoutAFoundReleaseIsNoUpdateAndEmitsNothing) {
  // The slot is empty because no check came first. The refusal comes before any event is emitted
  // and before the sync hook runs.
  auto result = install(hooks());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "no_update");
  EXPECT_EQ(result.error().message, "Yangilanish topilmadi. Avval tekshiring");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sync_runs_, 0);
}

TEST_F(UpdateFlow, ACheckOrASecondInstallDuringAnInstallationChangesNothing) {
  publish_release("0.3.0", make_package(300'000));
  ASSERT_TRUE(check().available.has_value());
  auto h = hooks();
  std::optional<Result<void>> second;
  UpdateStatus during;
  h.run_sync = [&] {
    // The installation is in its "syncing" phase here.
    during = check();
    // The outer installation has already taken the release from the slot, so the nested one finds
    // none. The hook must run with neither the status nor the slot mutex held, or the nested calls
    // would block on them.
    second.emplace(install(hooks()));
  };
  auto result = install(h);
  ASSERT_TRUE(result.ok()) << result.error().diagnostic();
  EXPECT_EQ(during.phase, UpdatePhase::kSyncing) << "the check did not move the phase";
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(second->ok());
  EXPECT_EQ(second->error().code, "no_update");
  EXPECT_FALSE(pending_.update.has_value()) << "the check did not refill the slot";
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdateFlow, AFailedRestartEndsFailedSoThePageCanRecover) {
  publish_release("0.3.0", make_package(1000));
  ASSERT_TRUE(check().available.has_value());
  auto h = hooks();
  // The restart is the last step, so this text reaches the caller after the installing phase,
  // behind the usual prefix.
  h.restart = [] { return std::string("No such file or directory (os error 2)"); };
  auto result = install(h);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "update_failed");
  EXPECT_EQ(result.error().message, "Yangilanish o'rnatilmadi: No such file or directory (os error 2)");
  EXPECT_EQ(events().back().phase, UpdatePhase::kFailed);
  EXPECT_EQ(events().back().error, result.error().message);
  EXPECT_TRUE(pending_.update.has_value());
  // The page's "try again" is not refused as a second installation.
  h.restart = [] { return std::string(); };
  // Works because the failure put the release back in the slot and left the phase at kFailed,
  // which is not a busy one.
  EXPECT_TRUE(install(h).ok());
}

}  // namespace
}  // namespace pelvarok
