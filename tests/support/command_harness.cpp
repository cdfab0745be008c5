/*
 * Sets up the application state for a test and sends commands to it through a channel and the
 * dispatcher. The constructor opens the store, settles the stored session and the owed removals,
 * and only then registers the state, the services and the page state that commands look up. Events
 * and answers meet in one log under log_mutex_, while wake messages queue in the receiver until
 * they are counted. A set-up step that fails ends in fatal, so a test doesn't go on with half a
 * harness.
 */
#include "support/command_harness.hpp"

#include <chrono>
#include <thread>

#include "commands/dispatcher.hpp"
#include "offline/db.hpp"
#include "offline/page_state.hpp"
#include "remote/pairing.hpp"
#include "state/vouched_session.hpp"
#include "shell/channel.hpp"
#include "state/owed_removals.hpp"
#include "support/answer_box.hpp"
#include "support/memory_secret_store.hpp"
#include "support/seed_sales.hpp"

namespace pelvarok::testing {
namespace {

// Stands in when a test brings no printers: the list is empty, and a print job fails with the
// missing-printer error for the name it was given.
class NoPrinterBackend final : public PrinterBackend {
 public:
  std::vector<PrinterInfo> list_system_printers() override { return {}; }
  Result<void> submit_print_job(std::string_view printer, std::string_view, std::span<const std::uint8_t>) override {
    return fail(err_printer_missing(printer));
  }
};

}  // namespace

CommandHarness::CommandHarness(std::unique_ptr<PrinterBackend> backend, std::unique_ptr<SecretStore> secret_store)
    : path_(dir_.file("pelvarok-offline.db")) {
  auto conn = open_offline_store(path_);
  if (!conn) fatal("test store: " + conn.error().display());
  if (!secret_store) {
    auto memory = std::make_unique<MemorySecretStore>();
    // The plain pointer outlives the moves below, because they hand on ownership and leave the
    // object where it is. It stays null when the caller brought a store, which is what secrets()
    // tests.
    secrets_ = memory.get();
    secret_store = std::move(memory);
  }
  if (!backend) backend = std::make_unique<NoPrinterBackend>();
  state_ = std::make_shared<AppState>(std::move(secret_store), std::move(backend), std::move(*conn), std::nullopt,
                                      initial_update_status(""));
  // As the setup step does it, before any command may read a secret.
  if (auto vouched = vouch_for_stored_session(*state_); !vouched) fatal("test store: " + vouched.error().display());
  if (auto owed = resume_owed_removals(*state_); !owed) fatal("test store: " + owed.error().display());
  auto [sender, receiver] = make_wake_channel();
  {
    std::lock_guard lock(state_->sync_wake_mutex);
    state_->sync_wake = std::move(sender);
  }
  wakes_ = std::make_unique<WakeReceiver>(std::move(receiver));
  // The callback holds a bare this, so nothing may emit through these services once the harness is
  // gone.
  services_ = std::make_shared<commands::CommandServices>(commands::default_services(
      [this](std::string_view event, std::string payload) {
        record(std::string(event), nlohmann::json::parse(payload));
      }));
  states_.manage(state_);
  states_.manage(services_);
  auto page_state = PageStateStore::open(dir_.file(std::string(kPageStateFileName)));
  if (!page_state) fatal("test page state: " + page_state.error().display());
  states_.manage(std::shared_ptr<PageStateStore>(std::move(*page_state)));
}

MemorySecretStore& CommandHarness::secrets() {
  if (secrets_ == nullptr) fatal("this harness keeps its secrets in a store of its own");
  return *secrets_;
}

void CommandHarness::record(std::string name, nlohmann::json payload) {
  std::lock_guard lock(log_mutex_);
  log_.push_back(LogEntry{std::move(name), std::move(payload)});
}

nlohmann::json CommandHarness::call(const std::string& cmd, const nlohmann::json& args,
                                    std::chrono::milliseconds limit) {
  shell::Channel channel(
      [this](shell::CommandCall& call) { return commands::dispatch_command(call, commands::CommandEnv{&states_, nullptr}); },
      kWholeAnswers);
  // Shared with the answer's sink: a late answer after a timeout still lands somewhere.
  auto box = std::make_shared<AnswerBox>();
  auto sink = box->sink();
  // The lambda holds box because the sink itself captures only the box's address. Recording comes
  // before the sink, which wakes the waiting call: when call returns an answer, that answer is
  // already in the log.
  channel.handle(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), [this, box, sink](std::string envelope) {
    record("answer", shell::read_envelope(envelope));
    sink(std::move(envelope));
  });
  // After a timeout the caller gets an object with the key "unanswered" instead of an envelope, so
  // a test sees which command hung.
  if (!box->wait_for(1, limit)) return nlohmann::json{{"unanswered", cmd}};
  return box->answers()[0];
}

std::size_t CommandHarness::take_wakes() { return wakes_->drain(); }

std::vector<LogEntry> CommandHarness::take_log() {
  std::lock_guard lock(log_mutex_);
  std::vector<LogEntry> out;
  // The swap empties log_ under the lock, so an entry recorded at the same time lands in this
  // batch or the next, but isn't lost or given twice.
  out.swap(log_);
  return out;
}

std::int64_t CommandHarness::i64(const std::string& sql) {
  // The guard lives until the value has been read, so the query runs wholly under the store's
  // lock.
  auto guard = lock_store(state_->store);
  return query_i64(guard.conn(), sql);
}

std::string CommandHarness::text(const std::string& sql) {
  auto guard = lock_store(state_->store);
  return query_text(guard.conn(), sql);
}

void CommandHarness::exec(const std::string& sql) {
  auto guard = lock_store(state_->store);
  auto r = guard->exec(sql);
  if (!r) fatal("test exec failed: " + sql + ": " + r.error().description);
}

}  // namespace pelvarok::testing
