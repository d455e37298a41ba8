// Starting a private OpenCode server: the resolved command in the workspace,
// a new password, the fixed variables then the run's environment, standard
// input from the null device, a process group of its own; reading the
// address it prints and waiting until it reports itself healthy. An
// OpencodeServer owns the started process: dropping it (on any path) stops
// the group in the background. Used by the discovery of slash commands and
// by an execution's driver, one task each.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "utils/net/async_http.h"
#include "utils/process/process.h"

namespace zq::executors::agents::opencode {

class OpencodeServer {
 public:
  OpencodeServer(utils::Child child, std::string server_password);
  OpencodeServer(OpencodeServer&& other) noexcept
      : base_url(std::move(other.base_url)),
        server_password(std::move(other.server_password)),
        child_(std::exchange(other.child_, std::nullopt)) {}
  OpencodeServer& operator=(OpencodeServer&&) = delete;
  // Stops the process group on the blocking pool unless the child was taken;
  // returns at once.
  ~OpencodeServer();

  utils::Child& child() { return *child_; }
  // Hands the process to an owner that stops it itself (an execution's framework).
  std::optional<utils::Child> take_child() { return std::exchange(child_, std::nullopt); }

  std::string base_url;  // the address the server printed; empty until read
  std::string server_password;

 private:
  std::optional<utils::Child> child_;
};

struct StartedServer {
  OpencodeServer server;
  int stdout_fd = -1;  // the server's real standard output, owned by the caller
  // For an execution: the writer of the pipe the framework reads as the run's output.
  std::shared_ptr<LogWriter> log_writer;
};

struct ServerStart {
  CommandParts command;
  std::filesystem::path directory;
  ExecutionEnv env;          // the profile's variables already merged in
  bool log_pipe = false;     // an execution's: its output replaced by a log pipe
  bool discard_stderr = false;
};

boost::asio::awaitable<std::expected<StartedServer, ExecutorError>> start_server(ServerStart start);

// The last 12 kept lines joined by line feeds.
std::string format_tail(const std::vector<std::string>& kept);

// Reads lines until one, trimmed, starts with "opencode server listening on ";
// the rest, trimmed, is the address. Each line goes to `log` (when given) as a
// start-up line. The rest of the output is then drained by a task of its own.
boost::asio::awaitable<std::expected<std::string, ExecutorError>> wait_for_server_url(
    int stdout_fd, std::shared_ptr<LogWriter> log);

// GET /global/health until it answers healthy, every request bounded by the time left.
boost::asio::awaitable<std::expected<void, ExecutorError>> wait_for_health(utils::async_http::Client client,
                                                                          std::string base_url);

}  // namespace zq::executors::agents::opencode
