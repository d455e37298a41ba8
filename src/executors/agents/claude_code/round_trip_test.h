// Test helpers: a record read from JSON text and written back, in both writer
// forms, which must give the same text.
#pragma once

#include "utils/json/record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::claude_code {

// The compact text of `value`, after checking that the in-memory form holds
// the same keys in the same order.
template <class T>
std::string written(const T& value) {
  std::string text = utils::json::to_json(value);
  EXPECT_EQ(utils::json::to_ordered_json(value).dump(), text);
  return text;
}

// `text` read as T and written back; nothing when the reading fails.
template <class T>
std::optional<std::string> round_trip(std::string_view text) {
  auto read = utils::json::from_json<T>(text);
  if (!read) return std::nullopt;
  return written(*read);
}

struct RoundTrip {
  const char* json;
  const char* written;  // nullptr: the reading fails
};

template <class T>
void expect_round_trips(std::initializer_list<RoundTrip> cases) {
  for (const auto& c : cases) {
    auto out = round_trip<T>(c.json);
    if (!c.written) {
      EXPECT_FALSE(out) << c.json;
      continue;
    }
    ASSERT_TRUE(out) << c.json;
    EXPECT_EQ(*out, c.written);
  }
}

}  // namespace zq::executors::agents::claude_code
