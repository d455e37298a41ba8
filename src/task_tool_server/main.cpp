// Process entry of task_tool_server, the MCP server that coding agents start:
// MCP on standard input and output, logs on standard error, no arguments.
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <openssl/crypto.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "task_tool_server/async_main.h"
#include "utils/async/runtime.h"
#include "utils/diagnostics/sentry.h"

int main() {
  // OpenSSL first, before any thread: its exit-time clean-up then runs after
  // the worker pools are gone and can free their per-thread state.
  if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1) {
    std::fputs("task_tool_server: the crypto provider could not be installed\n", stderr);
    std::abort();
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output belongs to MCP: keep it for the session and send anything
  // else that writes there (a library, a stray print) to standard error.
  const int mcp_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (mcp_out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fputs("Error: standard output is not usable\n", stderr);
    return 1;
  }
  zq::utils::sentry::init_once(zq::utils::sentry::ReportSource::Mcp);

  std::expected<void, std::string> result;
  {
    zq::utils::Runtime runtime;
    auto done = boost::asio::co_spawn(runtime.executor(), zq::task_tool_server::async_main(STDIN_FILENO, mcp_out),
                                      boost::asio::use_future);
    try {
      result = done.get();
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
    runtime.stop();
  }
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
