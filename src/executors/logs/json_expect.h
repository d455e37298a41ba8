// Test helpers for the stored JSON forms of the conversation model: a value
// read and written back, and a reading that fails with a given message.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "utils/json/record.h"

namespace zq::executors::logs::test {

// Reads `in` and expects the writer to give `out` (`in` itself when empty).
template <class T>
void expect_reads_and_writes(std::string_view in, std::string_view out = {}) {
  auto value = utils::json::from_json<T>(in);
  ASSERT_TRUE(value) << in << ": " << value.error().to_string();
  EXPECT_EQ(utils::json::to_json(*value), out.empty() ? in : out);
}

template <class T>
void expect_read_error(std::string_view json, std::string_view error) {
  auto value = utils::json::from_json<T>(json);
  ASSERT_FALSE(value) << json;
  EXPECT_EQ(value.error().to_string(), error) << json;
}

}  // namespace zq::executors::logs::test
