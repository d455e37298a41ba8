// Reads a request body for a test, failing the test when it does not read.
// Header-only; pure.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "utils/json/record.h"

namespace zq::test {

template <class T>
T json_body(std::string_view json) {
  auto b = utils::json::from_json<T>(json);
  EXPECT_TRUE(b) << json << ": " << b.error().to_string();
  return b.value_or(T{});
}

}  // namespace zq::test
