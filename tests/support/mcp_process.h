// The built task_tool_server (found through ZQ_TEST_BIN_DIR) as a child
// process spoken to over pipes, one JSON-RPC message per line, as a coding
// agent does. Its environment starts without the variables the program reads
// and with a private XDG_RUNTIME_DIR; when it names the API's port, it gets
// that API's token as ZELQO_API_TOKEN, as an agent the backend starts does. Standard error is drained on a thread
// of its own, so busy logging never blocks the child. One test thread only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utils/process/process.h"

namespace zq::test {

struct McpProcessOptions {
  std::vector<std::pair<std::string, std::string>> env{};
  std::vector<std::string> args{};
  std::optional<std::filesystem::path> cwd{};
};

class McpProcess {
 public:
  explicit McpProcess(McpProcessOptions options = {});
  ~McpProcess();
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  static std::filesystem::path binary();

  void send(std::string_view line);
  // The next line of standard output; nothing at its end or after `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends a request and waits for the answer with the same id.
  nlohmann::json request(const nlohmann::json& id, std::string_view method, const nlohmann::json& params);
  nlohmann::json call_tool(std::string_view name, const nlohmann::json& arguments);
  // initialize, then notifications/initialized; the initialize result.
  nlohmann::json handshake();

  void close_input();
  // Closes standard input and waits for the exit.
  utils::ExitStatus finish();
  // Standard output not read yet, once the process has ended.
  std::string rest_of_output();
  std::string log() const;

 private:
  TempDir runtime_dir_;
  std::optional<utils::Child> child_;
  std::string pending_;  // read from standard output, not yet a line
  bool output_ended_ = false;
  mutable std::mutex log_mu_;
  std::string log_;  // guarded by log_mu_
  std::thread log_reader_;
};

}  // namespace zq::test
