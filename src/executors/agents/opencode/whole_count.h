// OpenCode's token counts and context limits: JSON numbers of any form read
// as unsigned 32-bit whole numbers, rounded halves away from zero and capped;
// null, negative and non-finite numbers read as 0. Pure; thread-safe.
#pragma once

#include "utils/json/record.h"

#include <cstdint>
#include <optional>

namespace zq::executors::agents::opencode {

// Nothing for a value that is neither a number nor null.
std::optional<std::uint32_t> deserialize_f64_as_u32(const utils::json::Node& value);

// A record member read by deserialize_f64_as_u32; written as the number.
struct WholeCount {
  std::uint32_t value = 0;
  bool operator==(const WholeCount&) const = default;
};

}  // namespace zq::executors::agents::opencode

template <>
struct zq::utils::json::Codec<zq::executors::agents::opencode::WholeCount> {
  static void write(Writer& w, zq::executors::agents::opencode::WholeCount v) { w.unsigned_integer(v.value); }
  static zq::executors::agents::opencode::WholeCount read(const Node& n, ReadContext& ctx);
};
