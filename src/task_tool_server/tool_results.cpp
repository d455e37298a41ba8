/*
 * Writes an OffsetTime through the offset formatter, while reading goes through the plain
 * Timestamp codec and wraps its result.
 */
#include "task_tool_server/tool_results.h"

namespace zq::utils::json {

using task_tool_server::OffsetTime;

void Codec<OffsetTime>::write(Writer& w, const OffsetTime& v) { w.string(format_rfc3339_offset(v.value)); }

OffsetTime Codec<OffsetTime>::read(const Node& n, ReadContext& ctx) {
  return OffsetTime{Codec<Timestamp>::read(n, ctx)};
}

}  // namespace zq::utils::json
