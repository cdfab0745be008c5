// The command table: one row per command, giving its name, its mode, its
// argument record (read by the record's read_args) and its body.

#include <algorithm>
#include <array>
#include <utility>

#include "commands/desktop_status.hpp"
#include "commands/device_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/fiscal_commands.hpp"
#include "commands/store_commands.hpp"
#include "commands/update_commands.hpp"
#include "json/results_json.hpp"

namespace pelvarok::commands {
namespace {

// The body has already written its answer as JSON text, so success passes it on as it is and only
// an error is serialised here.
void answer_call(shell::CommandCall& call, const Result<std::string>& result) {
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(error_to_json_text(result.error()));
  }
}

// Chosen by overload when a body returns a TailedResult. The result is taken by value so that the
// tail can be moved into the responder instead of copied.
void answer_call(shell::CommandCall& call, Result<TailedResult> result) {
  if (result) {
    call.responder.resolve_with_tail(result->head_json, result->field, std::move(result->tail));
  } else {
    call.responder.reject(error_to_json_text(result.error()));
  }
}

// One row's whole call: read the arguments, run the body, answer. Because body is an auto
// parameter, plain and tailed bodies share this code, and the body's return type picks the
// answer_call overload.
template <class Args, auto body>
void run_row(const CommandSpec& self, AppState& state, shell::CommandCall& call, CommandEnv& env) {
  auto args = read_command_args<Args>(self.name, call.args);
  if (!args) {
    // Rejected arguments end the call before the body runs. The page gets the rejection's own text
    // here, not the error JSON that a failing body produces.
    call.responder.reject_text(args.error().text);
    return;
  }
  answer_call(call, body(state, *args, env));
}

// Reads the arguments the way run_row does but runs nothing. The record is wrapped in CommandArgs
// so that rows with different records share one function type.
template <class Args>
ArgsResult decode_row(std::string_view name, const nlohmann::json& payload) {
  auto args = read_command_args<Args>(name, payload);
  if (!args) return fail(std::move(args).error());
  return CommandArgs{std::move(*args)};
}

// Ties the argument record to the body at compile time: a body that takes another record does not
// compile. The row holds plain function pointers, which lets the whole table be a constant.
template <class Args, CommandBody<Args> body>
constexpr CommandSpec command(std::string_view name, CommandMode mode) {
  return {name, mode, &run_row<Args, body>, &decode_row<Args>, &bytes_payload_rejection_for<Args>};
}

// Differs from command() only in the body type it accepts.
template <class Args, TailedCommandBody<Args> body>
constexpr CommandSpec tailed_command(std::string_view name, CommandMode mode) {
  return {name, mode, &run_row<Args, body>, &decode_row<Args>, &bytes_payload_rejection_for<Args>};
}

constexpr CommandMode kSync = CommandMode::kSync;
constexpr CommandMode kAsync = CommandMode::kAsync;
constexpr CommandMode kAsyncInOrder = CommandMode::kAsyncInOrder;

// The array's length is deduced, so a new row updates command_count(), kMaxName and the lookup
// index without further edits. Row order shows only in command_names().
constexpr std::array kCommands = {
    command<NoArgs, desktop_status_body>("desktop_status", kSync),
    command<NoArgs, journal_counts_body>("journal_counts", kSync),
    command<JournalListArgs, journal_list_body>("journal_list", kSync),
    // A sale's journal write syncs the file to disk: on the window's thread it
    // held the screen still for a frame or more after every offline sale. The
    // store lock keeps the writes one at a time, and the page awaits each.
    command<JournalRecordSaleArgs, journal_record_sale_body>("journal_record_sale", kAsync),
    command<CatalogSnapshotCurrentArgs, catalog_snapshot_current_body>("catalog_snapshot_current", kSync),
    command<CatalogSnapshotReplaceArgs, catalog_snapshot_replace_body>("catalog_snapshot_replace", kSync),
    command<NoArgs, cached_me_body>("cached_me", kSync),
    command<NoArgs, device_browser_login_cancel_body>("device_browser_login_cancel", kSync),
    command<NoArgs, update_status_body>("update_status", kSync),
    command<NoArgs, update_open_download_page_body>("update_open_download_page", kSync),
    command<PrinterSettingsSaveArgs, printer_settings_save_body>("printer_settings_save", kSync),
    command<NoArgs, fiscal_settings_get_body>("fiscal_settings_get", kSync),
    command<FiscalSettingsSaveArgs, fiscal_settings_save_body>("fiscal_settings_save", kSync),
    command<FiscalReceiptArgs, fiscal_receipt_body>("fiscal_receipt", kSync),
    command<FiscalListArgs, fiscal_list_body>("fiscal_list", kSync),
    command<NoArgs, sync_now_body>("sync_now", kAsyncInOrder),
    // A shop's whole catalog (tens of thousands of items) is read and written
    // out as JSON off the window's main thread, which keeps drawing meanwhile.
    command<OfflineCatalogArgs, offline_catalog_body>("offline_catalog", kAsync),
    command<DevicePairArgs, device_pair_body>("device_pair", kAsync),
    command<DeviceSignInArgs, device_sign_in_body>("device_sign_in", kAsync),
    command<DeviceBrowserLoginArgs, device_browser_login_body>("device_browser_login", kAsync),
    command<NoArgs, device_sign_out_body>("device_sign_out", kAsync),
    command<NoArgs, device_unpair_body>("device_unpair", kAsync),
    tailed_command<ApiFetchArgs, api_fetch_body>("api_fetch", kAsync),
    command<NoArgs, update_check_body>("update_check", kAsync),
    command<NoArgs, update_install_body>("update_install", kAsync),
    command<NoArgs, printers_list_body>("printers_list", kAsync),
    command<PrintDocumentArgs, print_document_body>("print_document", kAsync),
    command<NoArgs, print_test_body>("print_test", kAsync),
    command<FiscalStatusArgs, fiscal_status_body>("fiscal_status", kAsync),
    command<FiscalRegisterArgs, fiscal_register_body>("fiscal_register", kAsync),
    command<FiscalRetryArgs, fiscal_retry_body>("fiscal_retry", kAsync),
    command<FiscalZArgs, fiscal_z_body>("fiscal_z", kAsync),
    // A write syncs its file before it answers: off the window's thread.
    command<PageStateReadArgs, page_state_read_body>("page_state_read", kAsync),
    command<PageStateWriteArgs, page_state_write_body>("page_state_write", kAsync),
};

// Compares each row with the later ones only, which covers every pair once. It is evaluated by the
// static_assert below, at compile time.
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
// With a shared name, find_command would always return the earlier row and the later one could not
// be reached.
static_assert(names_are_unique(), "two rows of the command table share a name");

// Names grouped by length, so a lookup is one length test and a few
// comparisons of that width.
constexpr std::size_t kMaxName =
    std::max_element(kCommands.begin(), kCommands.end(), [](const auto& a, const auto& b) {
      return a.name.size() < b.name.size();
    })->name.size();

struct ByLength {
  // Slot n holds the names of n characters, so the longest needs index kMaxName and the array one
  // slot more. The longest now is device_browser_login_cancel with 27 characters, giving 28 slots.
  std::array<std::vector<const CommandSpec*>, kMaxName + 1> slots;
  ByLength() {
    // The pointers stay valid because kCommands has static storage and is never changed.
    for (const auto& entry : kCommands) slots[entry.name.size()].push_back(&entry);
  }
};

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  // Must come before the indexing below, since a longer name would reach past the last slot.
  if (name.size() > kMaxName) return nullptr;
  // Built on the first call that gets this far. The language makes that initialisation
  // thread-safe, and afterwards the index is only read.
  static const ByLength index;
  // For api_fetch, slot 9 holds cached_me and api_fetch, so the match comes at the second
  // comparison. An unused length has an empty slot and falls through to nullptr.
  for (const CommandSpec* entry : index.slots[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

std::size_t command_count() { return kCommands.size(); }

// Built once in table order. The views point at the string literals in the rows, so the list and
// its entries stay valid while the program runs.
const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : kCommands) out.push_back(entry.name);
    return out;
  }();
  return names;
}

// Two kinds of failure stay apart: nullopt means that no command has this name, while a failed
// ArgsResult means that the command exists but its arguments were rejected.
std::optional<ArgsResult> decode_args(std::string_view command, const nlohmann::json& payload) {
  const CommandSpec* entry = find_command(command);
  if (entry == nullptr) return std::nullopt;
  return entry->decode(entry->name, payload);
}

// As in decode_args, nullopt stands for an unknown command. A known one answers through its own
// row, because the rejection depends on its argument record.
std::optional<ArgsRejection> bytes_payload_rejection(std::string_view command) {
  const CommandSpec* entry = find_command(command);
  if (entry == nullptr) return std::nullopt;
  return entry->bytes_rejection(entry->name);
}

}  // namespace pelvarok::commands
