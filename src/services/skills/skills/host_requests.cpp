/*
 * Answers whatever method the skill host asks for with one fixed JSON-RPC error object, through a
 * coroutine that ignores its arguments and finishes without waiting.
 */
#include "services/skills/skills/host_requests.h"

#include <nlohmann/json.hpp>

namespace zq::services::skills {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kHostRequestMethodNotFound = -32601;

boost::asio::awaitable<HostRequestAnswer> host_request_answer(std::string, utils::json::Value) {
  co_return std::unexpected(utils::json::Value(Json{{"code", kHostRequestMethodNotFound}, {"message", "Method not found"}}));
}

}  // namespace

JsonRpcHandler host_request_handler() { return host_request_answer; }

}  // namespace zq::services::skills
