// Test helpers: a record read from JSON and written again, as the local
// routes relay it, and the table rows that check it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "utils/json/record.h"

namespace zq::remote_records::test {

inline constexpr std::string_view kUuid1 = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view kUuid2 = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view kUuid3 = "33333333-3333-4333-8333-333333333333";

// What the relay sends on: the record written again, or the reader's failure.
template <class R>
std::string relay(std::string_view json) {
  auto r = utils::json::from_json<R>(json);
  return r ? utils::json::to_json(*r) : "error: " + r.error().to_string();
}

// `text` with the first `from` replaced by `to`.
inline std::string with(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

// One row: what the relay of `input` gives (`want`; empty means the input unchanged).
struct RelayCase {
  const char* name;
  std::string (*relay)(std::string_view);
  std::string input;
  std::string want;
};

inline void check(const RelayCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(c.relay(c.input), c.want.empty() ? c.input : c.want);
}

}  // namespace zq::remote_records::test
