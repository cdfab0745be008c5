/*
 * Walks the expected and the actual JSON side by side and stops at the first difference. The path
 * grows with each level, as in "$.items[0].id", and the reason is written once, at the depth where
 * the values part. The gtest wrapper starts the path at "$" and turns that reason into the failure
 * message.
 */
#pragma once
// Compares an answer with its expected form, where the text "<any>" stands
// for a value the test cannot know in advance (a fresh id, a time now).

#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pelvarok::testing {

inline bool json_matches(const nlohmann::json& expected, const nlohmann::json& actual, const std::string& at,
                         std::string& why) {
  // Checked before the types, so the placeholder matches a value of whatever type, objects and
  // null included.
  if (expected.is_string() && expected.get<std::string>() == "<any>") return true;
  // nlohmann stores signed and unsigned integers as different types; 5 parsed and 5 from an int
  // must still match. An integer against a float, 1 and 1.0, stays a mismatch.
  if (expected.type() != actual.type() && !(expected.is_number_integer() && actual.is_number_integer())) {
    why = at + ": expected " + expected.dump() + ", got " + actual.dump();
    return false;
  }
  if (expected.is_object()) {
    // With equal sizes, finding each expected key below also proves that actual has no extra one.
    if (expected.size() != actual.size()) {
      why = at + ": expected keys of " + expected.dump() + ", got " + actual.dump();
      return false;
    }
    for (const auto& [key, value] : expected.items()) {
      if (!actual.contains(key)) {
        why = at + ": missing " + key + " in " + actual.dump();
        return false;
      }
      if (!json_matches(value, actual.at(key), at + "." + key, why)) return false;
    }
    return true;
  }
  if (expected.is_array()) {
    if (expected.size() != actual.size()) {
      why = at + ": expected " + std::to_string(expected.size()) + " elements, got " + actual.dump();
      return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (!json_matches(expected[i], actual[i], at + "[" + std::to_string(i) + "]", why)) return false;
    }
    return true;
  }
  if (expected != actual) {
    why = at + ": expected " + expected.dump() + ", got " + actual.dump();
    return false;
  }
  return true;
}

// A gtest assertion: EXPECT_TRUE(JsonMatches(expected, actual)).
inline ::testing::AssertionResult JsonMatches(const nlohmann::json& expected, const nlohmann::json& actual) {
  std::string why;
  if (json_matches(expected, actual, "$", why)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

}  // namespace pelvarok::testing
