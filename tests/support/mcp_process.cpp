/*
 * Runs the server as a child and talks to it in lines of JSON. The constructor settles the
 * environment, spawns the child and starts a thread that collects its standard error; send and
 * read_line carry single lines, and request, call_tool and handshake build on them. Output passes
 * through pending_, which keeps what was read beyond the current line for the next call. The log
 * text is shared with the reader thread and needs log_mu_.
 */
#include "tests/support/mcp_process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "tests/support/http_client.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"

namespace zq::test {

namespace {

using Json = nlohmann::json;

// Every variable task_tool_server reads, so the test's own environment never leaks in.
constexpr const char* kProgramVariables[] = {"NO_COLOR", "ZELQO_BACKEND_URL", "MCP_HOST", "HOST",
                                             "MCP_PORT", "BACKEND_PORT", "PORT", "ZELQO_BUTLER_MODE",
                                             "ZELQO_EXECUTION_ID", "ZELQO_ASSISTANT_ID", "ZELQO_WORKTREE_ID",
                                             "ZELQO_API_TOKEN"};

// The port the environment names for the API, as an agent's would: the last
// digits of ZELQO_BACKEND_URL, else a port variable.
std::optional<std::uint16_t> named_api_port(const std::vector<std::pair<std::string, std::string>>& env) {
  // List order decides: the first of these variables whose value parses as a port wins, and one
  // that does not parse is passed over.
  for (const auto& [name, value] : env) {
    std::string text = value;
    if (name == "ZELQO_BACKEND_URL") {
      while (!text.empty() && text.back() == '/') text.pop_back();
      // A URL ending in ":4100/" has lost its slash by now and gives "4100". Without a colon, npos
      // + 1 wraps to 0 and the whole text is tried.
      text = text.substr(text.rfind(':') + 1);
    } else if (name != "PORT" && name != "MCP_PORT" && name != "BACKEND_PORT") {
      continue;
    }
    if (auto port = utils::parse_port(text)) return *port;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path McpProcess::binary() {
  auto dir = utils::env::get("ZQ_TEST_BIN_DIR");
  if (!dir) throw std::runtime_error("ZQ_TEST_BIN_DIR is not set; run through ctest");
  return std::filesystem::path(*dir) / "src/desktop/task_tool_server";
}

McpProcess::McpProcess(McpProcessOptions options) {
  utils::SpawnOptions spawn;
  spawn.argv = {binary().string()};
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.cwd = options.cwd;
  for (const char* name : kProgramVariables) spawn.env_unset.emplace_back(name);
  spawn.env_set = {{"XDG_RUNTIME_DIR", runtime_dir_.path().string()}};
  for (auto& [name, value] : options.env) {
    // A variable the test sets must leave the unset list, so that the result does not depend on
    // which list is applied first.
    std::erase(spawn.env_unset, name);
    spawn.env_set.emplace_back(name, value);
  }
  // As the backend starts an agent: the token of the API it names.
  const bool has_token = std::ranges::any_of(options.env, [](const auto& e) { return e.first == utils::kApiTokenVar; });
  // A token the test gives itself is kept, so a test can choose a different one.
  if (auto port = named_api_port(options.env); port && !has_token)
    spawn.env_set.emplace_back(utils::kApiTokenVar, api_token_for(*port));
  spawn.stdin_mode = utils::StdioMode::pipe;
  auto child = utils::spawn(spawn);
  if (!child) throw std::runtime_error("cannot start task_tool_server: " + child.error().message());
  child_.emplace(std::move(*child));
  // The descriptor is fetched here, on the constructing thread, so the reader never touches
  // child_. The thread starts last because a throw after it would destroy a joinable thread, which
  // terminates the program.
  log_reader_ = std::thread([this, fd = child_->stderr_fd()] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      std::lock_guard lock(log_mu_);
      log_.append(buf, static_cast<std::size_t>(n));
    }
  });
}

McpProcess::~McpProcess() {
  if (child_->pid()) {
    close_input();
    ::kill(*child_->pid(), SIGKILL);
    child_->wait();
  }
  // The reader stops when standard error ends, hence the join after the wait; finish may already
  // have joined it.
  if (log_reader_.joinable()) log_reader_.join();
}

void McpProcess::send(std::string_view line) {
  std::string data(line);
  data.push_back('\n');
  std::string_view rest = data;
  // A pipe may take only part of the data in one write.
  while (!rest.empty()) {
    const ssize_t n = ::write(child_->stdin_fd(), rest.data(), rest.size());
    if (n <= 0) throw std::runtime_error("task_tool_server's input is closed");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> McpProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered lines are served before any waiting: after reading "a\nb\nc", two calls return "a"
    // and "b", while "c" stays until its newline arrives.
    if (auto at = pending_.find('\n'); at != std::string::npos) {
      std::string line = pending_.substr(0, at);
      pending_.erase(0, at + 1);
      return line;
    }
    if (output_ended_) return std::nullopt;
    // The deadline is fixed once, so output trickling in without a newline cannot stretch the
    // wait. Less than a millisecond left rounds down to 0 and ends it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_->stdout_fd(), POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check above decides whether time
    // is up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
    if (n <= 0) output_ended_ = true;
    else pending_.append(buf, static_cast<std::size_t>(n));
  }
}

Json McpProcess::request(const Json& id, std::string_view method, const Json& params) {
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  send(message.dump());
  for (;;) {
    // The default limit applies to each line, not to the whole exchange. Notifications and answers
    // to other ids are dropped on the way; an error answer with the right id is returned like a
    // result.
    auto line = read_line();
    if (!line) throw std::runtime_error("no answer to " + std::string(method) + "; log:\n" + log());
    Json reply = Json::parse(*line);
    if (reply.contains("id") && reply["id"] == id) return reply;
  }
}

Json McpProcess::call_tool(std::string_view name, const Json& arguments) {
  // The counter is shared by all instances in the test program and starts well clear of the 0 that
  // handshake uses.
  static int next_id = 1000;
  Json params{{"name", name}};
  if (!arguments.is_null()) params["arguments"] = arguments;
  return request(next_id++, "tools/call", params);
}

Json McpProcess::handshake() {
  Json reply = request(0, "initialize",
                       {{"protocolVersion", "2025-03-26"},
                        {"capabilities", Json::object()},
                        {"clientInfo", {{"name", "test-agent"}, {"version", "1"}}}});
  // A notification carries no id, so no answer is awaited.
  send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // Throws when the server answered with an error instead of a result.
  return reply.at("result");
}

void McpProcess::close_input() {
  if (int fd = child_->take_stdin(); fd >= 0) ::close(fd);
}

utils::ExitStatus McpProcess::finish() {
  // A server that reads until its input ends would otherwise never exit, and the wait would not
  // return.
  close_input();
  auto status = child_->wait();
  // Once joined, the reader has stored everything it read, so log() no longer changes.
  if (log_reader_.joinable()) log_reader_.join();
  return status;
}

std::string McpProcess::rest_of_output() {
  std::string out;
  while (auto line = read_line(std::chrono::seconds(5))) out += *line + "\n";
  // Adds a last piece that had no newline, which read_line never returns, and empties the buffer.
  return out + std::exchange(pending_, {});
}

std::string McpProcess::log() const {
  std::lock_guard lock(log_mu_);
  return log_;
}

}  // namespace zq::test
