// The task server's view of its environment: a variable counts as set when
// it exists with valid UTF-8 text, empty text included. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::task_tool_server {

std::optional<std::string> text_variable(std::string_view name);

}  // namespace zq::task_tool_server
