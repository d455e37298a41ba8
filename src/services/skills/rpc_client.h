// The skill host's JSON-RPC client as the peer link uses it: one call with a
// time limit, answered with the host's result or the failure's text. The
// skill host's own client implements it; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <string>

namespace zq::services::skills {

class RpcClient {
 public:
  virtual ~RpcClient() = default;
  virtual boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> call(
      std::string method, nlohmann::ordered_json params, std::chrono::milliseconds limit) = 0;
};

}  // namespace zq::services::skills
