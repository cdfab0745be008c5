#include "commands/dispatcher.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/task_runtime.hpp"

namespace pelvarok::commands {
namespace {

using K = ArgKind;

CommandSpec sync(std::string_view name, std::array<ArgSpec, 4> args = {}) {
  return {name, CommandMode::kSync, args, {}};
}
CommandSpec async(std::string_view name, std::array<ArgSpec, 4> args = {}) {
  return {name, CommandMode::kAsync, args, {}};
}

// The 32 commands with their arguments in reading order.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      sync("desktop_status"),
      sync("journal_counts"),
      sync("journal_list", {{{"status", K::kOptionalText}, {"limit", K::kOptionalInteger}}}),
      sync("journal_record_sale", {{{"input", K::kRecord, "RecordSaleInput"}}}),
      sync("catalog_snapshot_current", {{{"scope", K::kRecord, "SnapshotScope"}}}),
      sync("catalog_snapshot_replace", {{{"input", K::kRecord, "CatalogSnapshotInput"}}}),
      sync("offline_catalog"),
      sync("cached_me"),
      sync("device_browser_login_cancel"),
      sync("update_status"),
      sync("update_open_download_page"),
      sync("printer_settings_save", {{{"settings", K::kRecord, "PrinterSettings"}}}),
      sync("fiscal_settings_get"),
      sync("fiscal_settings_save", {{{"settings", K::kRecord, "FiscalSettings"}}}),
      sync("fiscal_receipt", {{{"doc_key", K::kText}}}),
      sync("fiscal_list", {{{"status", K::kOptionalText}, {"limit", K::kOptionalInteger}}}),
      async("sync_now"),
      async("device_pair", {{{"base_url", K::kText}, {"code", K::kText}, {"name", K::kText}}}),
      async("device_sign_in", {{{"email", K::kText}, {"password", K::kText}}}),
      async("device_browser_login", {{{"base_url", K::kOptionalText}}}),
      async("device_sign_out"),
      async("device_unpair"),
      async("api_fetch", {{{"method", K::kText}, {"path", K::kText}, {"body", K::kOptionalText},
                           {"headers", K::kHeaderList}}}),
      async("update_check"),
      async("update_install"),
      async("printers_list"),
      async("print_document", {{{"doc", K::kRecord, "Document"}, {"cash_sale", K::kFlag}}}),
      async("print_test"),
      async("fiscal_status", {{{"now_local", K::kText}}}),
      async("fiscal_register", {{{"input", K::kRecord, "FiscalSaleInput"}}}),
      async("fiscal_retry", {{{"doc_key", K::kText}}}),
      async("fiscal_z", {{{"open", K::kFlag}}}),
  };
  return table;
}

// Names grouped by length, so a lookup is one length test and at most six
// comparisons of that width.
constexpr std::size_t kMinName = 8;
constexpr std::size_t kMaxName = 27;

struct ByLength {
  std::array<std::vector<const CommandSpec*>, kMaxName + 1> slots;
  ByLength() {
    for (const auto& spec : command_table()) slots[spec.name.size()].push_back(&spec);
  }
};

std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "unknown";
}

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Reads the arguments in order; the rejection text of the first failure.
std::optional<std::string> read_arguments(const CommandSpec& spec, const nlohmann::json& payload) {
  for (const auto& arg : spec.args) {
    if (arg.key.empty()) break;
    if (auto message = check_argument(spec.name, arg, payload)) {
      return "invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) + "`: " + *message;
    }
  }
  return std::nullopt;
}

// Runs one handled call to its answer (the same for both modes).
void run_command(const CommandSpec& spec, shell::CommandCall& call, CommandEnv& env) {
  auto state = env.states != nullptr ? env.states->try_get<ManagedState>() : nullptr;
  if (!state) {
    call.responder.reject_text("state not managed for field `state` on command `" + std::string(spec.name) +
                               "`. You must call `.manage()` before using this command");
    return;
  }
  if (auto rejection = read_arguments(spec, call.args)) {
    call.responder.reject_text(*rejection);
    return;
  }
  if (!spec.body) {
    call.responder.reject(error_object_json(err_not_implemented()));
    return;
  }
  auto result = spec.body(*state, call.args, env);
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(error_object_json(result.error()));
  }
}

}  // namespace

OfflineError err_not_implemented() { return make_error("not_implemented", "Bu amal hali qo'shilmagan"); }

std::string error_object_json(const OfflineError& error) {
  nlohmann::ordered_json out;
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.details) {
    out["details"] = {{"expected_amount", error.details->expected_amount},
                      {"actual_amount", error.details->actual_amount}};
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> check_argument(std::string_view command, const ArgSpec& spec,
                                          const nlohmann::json& payload) {
  const bool present = payload.is_object() && payload.contains(spec.key);
  if (!present) {
    if (spec.kind == K::kOptionalText || spec.kind == K::kOptionalInteger) return std::nullopt;
    return "command " + std::string(command) + " missing required key " + std::string(spec.key);
  }
  const nlohmann::json& v = payload.at(std::string(spec.key));
  switch (spec.kind) {
    case K::kText:
      if (!v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case K::kOptionalText:
      if (!v.is_null() && !v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case K::kFlag:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return std::nullopt;
    case K::kOptionalInteger:
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return "invalid value: " + describe(v) + ", expected i64";
      }
      if (v.is_null() || v.is_number_integer()) return std::nullopt;
      return invalid_type(v, "i64");
    case K::kHeaderList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& pair : v) {
        if (!pair.is_array()) return invalid_type(pair, "a tuple of size 2");
        for (const auto& part : pair) {
          if (!part.is_string()) return invalid_type(part, "a string");
        }
        if (pair.size() != 2) return "invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2";
      }
      return std::nullopt;
    case K::kRecord:
      if (!v.is_object() && !v.is_array()) return invalid_type(v, "struct " + std::string(spec.record));
      return std::nullopt;
  }
  return std::nullopt;
}

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  static const ByLength index;
  for (const CommandSpec* spec : index.slots[name.size()]) {
    if (spec->name == name) return spec;
  }
  return nullptr;
}

std::size_t command_count() { return command_table().size(); }

bool dispatch_command(shell::CommandCall& call, CommandEnv env) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;
  if (spec->mode == CommandMode::kSync) {
    run_command(*spec, call, env);
    return true;
  }
  // Only the hand-over happens on the main thread; the task reads the state
  // and the arguments and answers.
  auto moved = std::make_shared<shell::CommandCall>(std::move(call));
  shell::TaskRuntime::shared().spawn([spec, moved, env]() mutable { run_command(*spec, *moved, env); });
  return true;
}

}  // namespace pelvarok::commands
