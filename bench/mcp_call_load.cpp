// 1,000 `tools/call` of list_repos through the task_tool_server program over
// its pipes, against the same 1,000 requests to the same fake local API made
// directly with libcurl: p50 and p99 of each, and their ratio.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/fake_http_server.h"
#include "tests/support/mcp_process.h"
#include "utils/net/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;

// The ids end in 10 + i, from 10 to 29 over the 20 entries, so the suffix stays two digits and
// each id keeps the 36 characters of a UUID.
std::string repos_json() {
  std::string out = "[";
  for (int i = 0; i < 20; ++i) {
    if (i) out += ",";
    out += R"({"id":"22222222-2222-4222-8222-2222222222)" + std::to_string(10 + i) +
           R"(","path":"/r/api","name":"api)" + std::to_string(i) +
           R"(","display_name":"API","setup_script":null,"cleanup_script":null,"archive_script":null,)"
           R"("copy_files":null,"parallel_setup_script":false,"dev_server_script":null,)"
           R"("default_target_branch":null,"default_working_dir":null,"created_at":"2025-03-01T08:00:00Z",)"
           R"("updated_at":"2025-03-01T08:00:00Z"})";
  }
  return out + "]";
}

struct Figures {
  double p50_us, p99_us;
};

Figures figures(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  // Multiplying before dividing keeps the integer arithmetic from giving zero: 1,000 samples yield
  // the sorted elements 500 and 990. An empty vector would be read out of bounds, so at least one
  // sample is required.
  return Figures{micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

template <class F>
Figures measure(F&& once) {
  for (int i = 0; i < 50; ++i) once();  // warm-up: connections, caches
  std::vector<double> micros;
  micros.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    const auto start = Clock::now();
    once();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return figures(std::move(micros));
}

}  // namespace

// The 0 passed to setenv keeps a ZQ_TEST_BIN_DIR that is already set, so the environment can
// override the build directory.
int main() {
  ::setenv("ZQ_TEST_BIN_DIR", ZQ_BUILD_DIR, 0);
  const std::string body = repos_json();
  // The handler holds body by reference, so body is declared first and outlives the server.
  zq::test::FakeHttpServer api([&](const zq::test::FakeRequest& r) {
    if (r.target == "/api/repos") return zq::test::api_success(body);
    return zq::test::api_failure("not found", 404);
  });

  zq::utils::http::Client client;
  zq::utils::http::Request request;
  request.url = api.base_url() + "/api/repos";
  request.timeout = std::chrono::milliseconds(0);
  const Figures direct = measure([&] {
    if (!client.send(request)) std::abort();
  });

  // PORT carries the fake server's port to the child process, so both measurements end at the same
  // handler.
  zq::test::McpProcess mcp({.env = {{"PORT", std::to_string(api.port())}}, .args = {}, .cwd = {}});
  mcp.handshake();
  // Only an explicit false passes: a missing isError reads as null, which differs from false and
  // aborts, so a failed call never becomes a sample.
  const Figures through = measure([&] {
    if (mcp.call_tool("list_repos", nullptr)["result"]["isError"] != false) std::abort();
  });
  mcp.finish();

  std::printf("direct libcurl        p50 %8.1f us  p99 %8.1f us\n", direct.p50_us, direct.p99_us);
  std::printf("task_tool_server call p50 %8.1f us  p99 %8.1f us\n", through.p50_us, through.p99_us);
  std::printf("ratio                 p50 %8.2fx    p99 %8.2fx\n", through.p50_us / direct.p50_us,
              through.p99_us / direct.p99_us);
}
