// What ties an approval request to the tool-use entry of the conversation
// log: the agent's id of the tool call, stored as the entry's metadata.
// Plain value.
#pragma once

#include <boost/describe.hpp>

#include <string>

namespace zq::executors {

struct ToolCallMetadata {
  std::string tool_call_id;

  bool operator==(const ToolCallMetadata&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolCallMetadata, (), (tool_call_id))

}  // namespace zq::executors
