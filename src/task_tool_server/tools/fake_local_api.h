// Test support for both tool sets: a loopback stand-in for the local API
// that answers by method and target and records every request, and a way to
// run one tool call to its end. Thread-safe like FakeHttpServer.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "task_tool_server/task_server.h"
#include "tests/support/fake_http_server.h"
#include "utils/async/runtime.h"

namespace zq::task_tool_server::testing {

using Json = nlohmann::ordered_json;
using test::FakeResponse;

// Ids and a time the tool tests share.
inline const Uuid kProject = *Uuid::parse("33333333-3333-4333-8333-333333333333");
inline const Uuid kIssue = *Uuid::parse("44444444-4444-4444-8444-444444444444");
inline const Uuid kWorkspace = *Uuid::parse("11111111-1111-4111-8111-111111111111");
inline const Uuid kOrganization = *Uuid::parse("55555555-5555-4555-8555-555555555555");
inline const utils::Timestamp kMarch =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours(8);

class FakeLocalApi {
 public:
  FakeLocalApi()
      : http_([this](const test::FakeRequest& r) {
          std::lock_guard lock(mu_);
          auto it = replies_.find(r.method + " " + r.target);
          if (it == replies_.end()) it = replies_.find(r.method + " " + r.target.substr(0, r.target.find('?')));
          return it == replies_.end() ? test::api_failure("Not found", 404) : it->second;
        }) {}

  // `call` is "GET /api/repos?x=1": the method, a blank, the target as sent;
  // one without a query also answers targets with any query.
  void reply(const std::string& call, FakeResponse response) {
    std::lock_guard lock(mu_);
    replies_[call] = std::move(response);
  }
  std::string base_url() const { return http_.base_url(); }
  std::vector<test::FakeRequest> requests() const { return http_.requests(); }
  // "METHOD target" of every request so far, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : http_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  // The body of the last request with that method and target.
  std::string body_of(const std::string& call) const {
    std::string body;
    for (const auto& r : http_.requests())
      if (r.method + " " + r.target == call) body = r.body;
    return body;
  }

 private:
  std::mutex mu_;
  std::map<std::string, FakeResponse> replies_;  // guarded by mu_
  test::FakeHttpServer http_;                    // last: stops before the table goes
};

// A tool call of either tool set run to its end; a JSON-RPC error fails the test.
template <class Server>
mcp::CallToolResult call_tool(const Server& server, std::string_view name, const Json& arguments) {
  const mcp::Tool* tool = server.tools().find(name);
  EXPECT_NE(tool, nullptr) << name;
  if (!tool) return {};
  auto outcome = utils::block_on(tool->handler(arguments));
  EXPECT_TRUE(outcome) << name << ": " << (outcome ? "" : outcome.error().message);
  return outcome.value_or(mcp::CallToolResult{});
}

// A result's text written compactly, member order and number forms kept.
inline std::string compact_text(const mcp::CallToolResult& result) {
  return Json::parse(result.text).dump(-1, ' ', false);
}

inline std::string error_text(std::string_view error, std::optional<std::string> details = std::nullopt) {
  return LocalApiClient::err(error, std::move(details)).text;
}

// A record as the data of a successful envelope.
template <class T>
FakeResponse api_data(const T& record) {
  return test::api_success(utils::json::to_json(record));
}

}  // namespace zq::task_tool_server::testing
