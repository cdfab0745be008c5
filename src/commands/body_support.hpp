#pragma once
// Small helpers every command body shares: writing its answer as compact
// JSON text.

#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/result.hpp"
#include "json/writer.hpp"
#include "records/command_args.hpp"

namespace pelvarok::commands {

inline constexpr std::string_view kNullAnswer = "null";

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
