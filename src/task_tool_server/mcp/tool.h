// The tools an MCP server offers: results, JSON-RPC errors, handlers and the
// name-keyed table that `tools/list` and `tools/call` use. A table is built
// once before serving and read-only afterwards, so any thread may use it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "task_tool_server/mcp/json_schema.h"
#include "utils/json/record.h"

namespace zq::task_tool_server::mcp {

using boost::asio::awaitable;

// A tool result with one text item.
struct CallToolResult {
  std::string text;
  bool is_error = false;
};

// A JSON-RPC error answer.
struct RpcError {
  int code = 0;
  std::string message;
};

inline constexpr int kInvalidParams = -32602;

using CallOutcome = std::expected<CallToolResult, RpcError>;
using ToolHandler = std::function<awaitable<CallOutcome>(const nlohmann::ordered_json& arguments)>;

struct Tool {
  std::string name;
  std::string description;
  std::shared_ptr<const nlohmann::ordered_json> input_schema;
  ToolHandler handler;
};

class ToolTable {
 public:
  void add(Tool tool);
  void remove(std::string_view name);
  // Exact, case-sensitive name; nullptr when there is none.
  const Tool* find(std::string_view name) const;
  std::size_t size() const { return tools_.size(); }
  // In the table's own order.
  nlohmann::ordered_json list() const;

 private:
  std::unordered_map<std::string, Tool> tools_;
};

// An outcome that is already known, as an awaitable.
awaitable<CallOutcome> ready(CallOutcome outcome);

// "failed to deserialize parameters: missing field `repo_id`".
RpcError invalid_parameters(std::string_view reason);

// The arguments object read into a parameter record.
template <class P>
std::expected<P, RpcError> read_parameters(const nlohmann::ordered_json& arguments) {
  auto params = utils::json::from_ordered_json<P>(arguments);
  if (!params) return std::unexpected(invalid_parameters(params.error().message));
  return std::move(*params);
}

// A handler that reads its arguments into `P` before `run` sees them; a
// reading error answers the call and `run` is not called.
template <class P, class F>
ToolHandler with_parameters(F run) {
  return [run = std::move(run)](const nlohmann::ordered_json& arguments) -> awaitable<CallOutcome> {
    auto params = read_parameters<P>(arguments);
    if (!params) return ready(std::unexpected(std::move(params.error())));
    return run(std::move(*params));
  };
}

// A tool that reads its arguments into `P` and advertises P's schema.
template <class P, class F>
Tool typed_tool(std::string name, std::string description, F run) {
  return Tool{std::move(name), std::move(description), input_schema<P>(), with_parameters<P>(std::move(run))};
}

}  // namespace zq::task_tool_server::mcp
