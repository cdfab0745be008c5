#pragma once
// The asynchronous fiscal and printing commands. The fiscal ones take the
// store only around their store steps (through the store access), never
// across a request to the fiscal module; registration and retry wake the
// sync thread after a success so the receipt reaches the server soon.

#include <string>

#include "commands/dispatcher.hpp"

namespace pelvarok::commands {

Result<std::string> fiscal_status_body(AppState& state, const FiscalStatusArgs& args, CommandEnv& env);
Result<std::string> fiscal_register_body(AppState& state, const FiscalRegisterArgs& args, CommandEnv& env);
Result<std::string> fiscal_retry_body(AppState& state, const FiscalRetryArgs& args, CommandEnv& env);
Result<std::string> fiscal_z_body(AppState& state, const FiscalZArgs& args, CommandEnv& env);

Result<std::string> printers_list_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> print_document_body(AppState& state, const PrintDocumentArgs& args, CommandEnv& env);
Result<std::string> print_test_body(AppState& state, const NoArgs& args, CommandEnv& env);

}  // namespace pelvarok::commands
