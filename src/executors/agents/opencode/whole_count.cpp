/*
 * Widens whichever number form a JSON node holds to double and puts it through one set of range
 * rules, which the codec's read shares by calling the same function.
 */
#include "executors/agents/opencode/whole_count.h"

#include <cmath>
#include <limits>

namespace zq::executors::agents::opencode {

std::optional<std::uint32_t> deserialize_f64_as_u32(const utils::json::Node& value) {
  using Kind = utils::json::Node::Kind;
  double number = 0;
  switch (value.kind) {
    case Kind::null: return 0;
    case Kind::integer: number = static_cast<double>(value.integer); break;
    case Kind::unsigned_integer: number = static_cast<double>(value.unsigned_integer); break;
    case Kind::floating: number = value.floating; break;
    default: return std::nullopt;
  }
  // Has to precede the cast, because converting a NaN or an out-of-range double to an unsigned
  // integer is undefined.
  if (!std::isfinite(number) || number < 0) return 0;
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  const double rounded = std::round(number);
  // The cap is tested while the value is still a double, so the cast stays in range: 2.5 gives 3,
  // and 5e9 gives 4294967295.
  return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

}  // namespace zq::executors::agents::opencode

namespace zq::utils::json {

executors::agents::opencode::WholeCount Codec<executors::agents::opencode::WholeCount>::read(const Node& n,
                                                                                              ReadContext& ctx) {
  const auto count = executors::agents::opencode::deserialize_f64_as_u32(n);
  if (!count) ctx.invalid_type(n, "f64");
  return {*count};
}

}  // namespace zq::utils::json
