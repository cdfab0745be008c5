#pragma once
// The page's side of the command layer in a test: an AppState over a real
// store file in a temporary folder with the secrets in memory, registered
// like the setup step does it, and calls sent through the real channel and
// dispatcher. It records, in one log, every event the bodies emit and every
// answer, so a test sees their order; and it holds the sync thread's end of
// the wake channel, so a test counts the wake messages.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_services.hpp"
#include "fiscal/printer_backend.hpp"
#include "keyring/secret_store.hpp"
#include "shell/state_registry.hpp"
#include "state/app_state.hpp"
#include "state/wake.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

// One entry of the log: an event ("desktop://sync", payload) or an answer
// ("answer", the envelope {"ok":..,"value"|"error":..}).
struct LogEntry {
  std::string name;
  nlohmann::json payload;
};

class CommandHarness {
 public:
  // backend: the printer backend of the state (none: a backend with no printers);
  // secret_store: the state's secret store (none: secrets in memory).
  explicit CommandHarness(std::unique_ptr<PrinterBackend> backend = nullptr,
                          std::unique_ptr<SecretStore> secret_store = nullptr);
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  [[nodiscard]] AppState& state() { return *state_; }
  // The secrets in memory; aborts the run when the harness was given a store of its own.
  [[nodiscard]] MemorySecretStore& secrets();
  [[nodiscard]] shell::StateRegistry& states() { return states_; }
  // The services the bodies use; change them before a call.
  [[nodiscard]] commands::CommandServices& services() { return *services_; }
  [[nodiscard]] const std::string& store_path() const { return path_; }

  // One call through the channel; its one answer envelope (waits up to limit).
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
  nlohmann::json call(const std::string& cmd, const std::string& args_json) {
    return call(cmd, nlohmann::json::parse(args_json));
  }

  // Wake messages sent since the last look.
  std::size_t take_wakes();
  // Events and answers since the last look, in the order they happened.
  std::vector<LogEntry> take_log();

  // Store access under the state's lock; a failure aborts the test run.
  std::int64_t i64(const std::string& sql);
  std::string text(const std::string& sql);  // "<null>" for NULL
  void exec(const std::string& sql);

 private:
  void record(std::string name, nlohmann::json payload);

  TempDir dir_;
  std::string path_;
  MemorySecretStore* secrets_ = nullptr;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<commands::CommandServices> services_;
  shell::StateRegistry states_;
  std::unique_ptr<WakeReceiver> wakes_;
  std::mutex log_mutex_;  // guards log_
  std::vector<LogEntry> log_;
};

}  // namespace pelvarok::testing
