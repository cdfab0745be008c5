#include "startup.hpp"

#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/file_mask.hpp"
#include "commands/dispatcher.hpp"
#include "fiscal/printer_backend.hpp"
#include "keyring/libsecret_store.hpp"
#include "keyring/secret_store.hpp"
#include "offline/db.hpp"
#include "offline/grant_key.hpp"
#include "offline/integrity.hpp"
#include "offline/journal.hpp"
#include "offline/page_state.hpp"
#include "offline/pairing_rows.hpp"
#include "shell/app_config.hpp"
#include "shell/webview.hpp"
#include "state/app_state.hpp"
#include "state/owed_removals.hpp"
#include "state/session_end.hpp"
#include "state/state_access.hpp"
#include "state/vouched_session.hpp"
#include "state/wake.hpp"
#include "sync/sync_thread.hpp"

namespace pelvarok {
namespace {

// The configuration is built on a thread of its own with an 8 MiB stack.
shell::AppContext build_context_on_config_thread() {
  struct Job {
    shell::AppContext context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        static_cast<Job*>(arg)->context = shell::build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace

WebviewWorkarounds decide_webview_workarounds(const char* webkit_defaults, const char* dmabuf) {
  if (webkit_defaults != nullptr && std::strcmp(webkit_defaults, "1") == 0) return {};
  return {dmabuf == nullptr, true};
}

// WebKitGTK's DMA-BUF renderer shows a blank or flickering window with
// several GPU drivers and under virtual displays (WebKit bug 261874 and
// friends); it can go once the tills' drivers handle it.
WebviewWorkarounds apply_webview_workarounds() {
  const auto decided = decide_webview_workarounds(std::getenv(std::string(kWebkitDefaultsVar).c_str()),
                                                  std::getenv(std::string(kDmabufVar).c_str()));
  if (decided.set_dmabuf_off) ::setenv(std::string(kDmabufVar).c_str(), "1", 0);
  return decided;
}

std::optional<std::string> user_data_dir(const char* xdg_data_home, const char* home, const char* passwd_home) {
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') return std::string(xdg_data_home);
  const char* base = home != nullptr && home[0] != '\0' ? home : passwd_home;
  if (base == nullptr || base[0] == '\0') return std::nullopt;
  std::string dir(base);
  if (!dir.ends_with('/')) dir += '/';
  return dir + ".local/share";
}

std::optional<std::string> user_data_dir_from_environment() {
  const char* passwd_home = nullptr;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) passwd_home = entry->pw_dir;
  return user_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), passwd_home);
}

std::optional<std::string> app_data_dir() {
  auto base = user_data_dir_from_environment();
  if (!base) return std::nullopt;
  return *base + "/" + std::string(shell::kAppIdentifier);
}

std::optional<std::string> create_private_dir(const std::string& dir) {
  if (dir.empty()) return std::string("empty directory path");
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return part + ": " + std::strerror(errno);
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + ": " + std::strerror(ENOTDIR);
  return std::nullopt;
}

void run_startup_integrity_check(sqlite::Connection& store, std::int64_t now) {
  // The findings live on as integrity events for the sync pass; a failing
  // check does not stop the start.
  (void)check_store_integrity(store, now);
}

std::optional<std::string> setup_app(shell::WebviewApp& app) {
  auto dir = app_data_dir();
  if (!dir) return std::string("unknown path: could not find the home directory for the data directory");
  if (auto error = create_private_dir(*dir)) return "io error: " + *error;

  auto opened = open_offline_store(*dir + "/" + std::string(kStoreFileName));
  if (!opened) return opened.error().display();
  sqlite::Connection store = std::move(opened).value();

  run_startup_integrity_check(store, now_ms());

  if (auto requeued = recover_sending_sales(store, now_ms()); !requeued) {
    return requeued.error().display();
  }

  auto key_text = load_pinned_grant_key(store);
  if (!key_text) return key_text.error().display();
  std::optional<GrantKey> key;
  if (key_text->has_value()) {
    auto parsed = parse_grant_public_key(**key_text);
    if (!parsed) return parsed.error().display();
    key = std::move(parsed).value();
  }

  auto state = std::make_shared<AppState>(std::make_unique<LibsecretStore>(), std::make_unique<CupsPrinterBackend>(),
                                          std::move(store), std::move(key),
                                          initial_update_status(shell::kUpdatePublicKey));
  // A page state that does not open leaves the till selling, its attempts kept for this run only.
  if (auto page_state = PageStateStore::open(*dir + "/" + std::string(kPageStateFileName))) {
    state->page_state = std::shared_ptr<PageStateStore>(std::move(*page_state));
    app.states().manage(state->page_state);
  }
  // Before the sync thread or any command may read a secret.
  auto vouched = vouch_for_stored_session(*state);
  if (!vouched) return vouched.error().display();
  // A session that no longer counts (signed out by an earlier run that died
  // before its page data went, a store put back) ended: its page data goes
  // before the page loads.
  if (!*vouched) forget_session_page_data(*state);
  if (auto owed = resume_owed_removals(*state); !owed) return owed.error().display();
  auto [sender, receiver] = make_wake_channel();
  {
    std::lock_guard lock(state->sync_wake_mutex);
    state->sync_wake = std::move(sender);
  }
  app.states().manage(state);

  // The sync thread is detached: it ends with the process, and its first pass
  // gives the page its first "desktop://sync".
  try {
    start_sync_thread(state, std::move(receiver),
                      make_sync_deps([&app](std::string_view event, std::string payload) {
                        app.emit(event, std::move(payload));
                      }))
        .detach();
  } catch (const std::system_error& e) {
    return std::string("sync thread: ") + e.what();
  }

  const char* defaults = std::getenv(std::string(kWebkitDefaultsVar).c_str());
  if (defaults == nullptr || std::strcmp(defaults, "1") != 0) {
    app.post([&app] { app.tweak_webview_cache(); });
  }
  return std::nullopt;
}

bool disable_core_dumps() {
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

void sanitize_xdg_environment() {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '/') ::unsetenv(name);
  }
}

std::string setup_failure_notice(std::string_view failure, const std::optional<std::string>& data_dir) {
  std::string_view message = failure;
  // The display form "code: message" of an OfflineError; the code is for the log.
  if (const auto colon = failure.find(": "); colon != std::string_view::npos && colon > 0 &&
      failure.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos) {
    message = failure.substr(colon + 2);
  }
  std::string text(message);
  text += "\n\nMa'lumotlar papkasi: ";
  text += data_dir ? *data_dir : std::string("topilmadi");
  text += "\n\nUndagi fayllar o'zgartirilmadi. Ularni o'chirmang: ularda serverga hali yuborilmagan savdolar "
          "bo'lishi mumkin. Yordam uchun administratorga murojaat qiling.";
  return text;
}

void run_app(int argc, char** argv) {
  keep_new_files_private();
  sanitize_xdg_environment();
  apply_webview_workarounds();

  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }

  // Without an update key (empty after trimming) the update state reports
  // enabled = false and the sync thread never checks; the updater itself is
  // built per check from the same key.

  shell::WebviewOptions options;
  options.context = build_context_on_config_thread();
  options.automation = automation;
  if (auto dir = app_data_dir()) options.data_dir = *dir + "/webview";
  shell::WebviewApp* running = nullptr;
  options.handler = [&running](shell::CommandCall& call) {
    return commands::dispatch_command(call, commands::CommandEnv{&running->states(), running});
  };
  options.setup = [](shell::WebviewApp& app) { return setup_app(app); };
  options.setup_failure_notice = [](const std::string& failure) {
    return setup_failure_notice(failure, app_data_dir());
  };

  // The application lives for the whole process: detached threads may still
  // use it while the process ends, so it is never destroyed.
  running = new shell::WebviewApp(std::move(options));
  const int code = running->run();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace pelvarok
