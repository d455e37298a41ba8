// Running one gh or az command: the tool is looked up on every run, started
// with an argument array (no shell), the inherited environment and standard
// input at end of file, and waited for without a time limit. Blocks the
// calling thread: callers run it on the blocking pool. Stateless; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/attempts/git_host/error.h"
#include "services/attempts/git_host/retry.h"
#include "utils/async/runtime.h"

namespace zq::services::git_host {

struct CliTool {
  std::string_view program;
  // Whether a failed run means the user is not signed in; `lower_err` is the
  // trimmed error output in ASCII lower case.
  bool (*signals_auth_failure)(std::optional<int> exit_code, std::string_view lower_err);
  // The debug line naming each run ("… {} {}": program, arguments); empty for none.
  std::string_view run_log;
};

// Standard output on success, decoded as UTF-8 with invalid bytes replaced.
CliResult<std::string> run_cli(const CliTool& tool, const std::vector<std::string>& args,
                               const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Runs `work` (returning CliResult<T>) on the blocking pool. A failure of the
// blocking task itself becomes `on_throw` with `what` and the failure's text.
template <class T, class F>
boost::asio::awaitable<HostResult<T>> run_cli_task(F work, ProviderKind provider, GitHostError::Kind on_throw,
                                                   std::string_view what) {
  std::optional<CliResult<T>> out;
  std::string failure;
  try {
    auto op = utils::run_blocking(std::move(work));
    out.emplace(co_await std::move(op));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (!out) co_return std::unexpected(GitHostError(on_throw, std::string(what) + failure));
  if (!*out) co_return std::unexpected(to_git_host_error(out->error(), provider));
  co_return std::move(**out);
}

// A working step of `provider`: `work` as one blocking-pool task per attempt,
// under the retry policy; a failure of the task itself is a PullRequest error
// with `what` and the failure's text.
template <class T, class F>
boost::asio::awaitable<HostResult<T>> run_cli_step(RetryPolicy policy, ProviderKind provider, std::string_view what,
                                                   F work) {
  auto op = with_retry<T>(std::move(policy), display_name(provider), [&] {
    return run_cli_task<T>(work, provider, GitHostError::Kind::PullRequest, what);
  });
  co_return co_await std::move(op);
}

}  // namespace zq::services::git_host
