#pragma once
// Small helpers every command body shares: taking its decoded arguments and
// writing its answer as compact JSON text.

#include <string>
#include <utility>
#include <variant>

#include "error.hpp"
#include "json/writer.hpp"
#include "records/command_args.hpp"
#include "result.hpp"

namespace pelvarok::commands {

inline constexpr std::string_view kNullAnswer = "null";

// The dispatcher decodes each command's arguments into the one type its
// reader yields, so a mismatch is a fault of the command table.
template <class A>
const A& args_as(const CommandArgs& args) {
  const A* typed = std::get_if<A>(&args);
  if (typed == nullptr) fatal("command body: arguments of another command");
  return *typed;
}

template <class T>
Result<std::string> answer(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  return json::to_json_text(*result);
}

inline Result<std::string> answer_null(Result<void> result) {
  if (!result) return fail(std::move(result).error());
  return std::string(kNullAnswer);
}

}  // namespace pelvarok::commands
