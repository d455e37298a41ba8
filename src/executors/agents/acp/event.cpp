/*
 * Converts between an AcpEvent and its line in the log, and supplies the JSON codec for the
 * protocol records that many of the events carry.
 */
#include "executors/agents/acp/event.h"

#include <nlohmann/json.hpp>

#include "utils/text/text.h"

namespace zq::executors::agents::acp {

// A line of white space alone is trimmed to nothing and fails like any other text that is not
// JSON.
std::expected<AcpEvent, utils::json::ReadError> parse_acp_event_line(std::string_view line) {
  return utils::json::from_json<AcpEvent>(utils::trim_whitespace(line));
}

// JSON escapes line feeds inside strings, so the one added here is the only one and the event
// stays on a single line.
std::string acp_event_line(const AcpEvent& event) {
  std::string out;
  utils::json::append_json(out, event);
  out += '\n';
  return out;
}

}  // namespace zq::executors::agents::acp

namespace zq::utils::json {

void Codec<executors::agents::acp::ProtocolRecord>::write(Writer& w, const executors::agents::acp::ProtocolRecord& r) {
  w.json(r.json.get());
}

executors::agents::acp::ProtocolRecord Codec<executors::agents::acp::ProtocolRecord>::read(const Node& n,
                                                                                           ReadContext& ctx) {
  // Refuses payloads such as the string in {"Message":"hello"}.
  if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
  return {Value(to_ordered(n))};
}

}  // namespace zq::utils::json
