/*
 * Asks the git program for its version and turns the answer, or the lack of one, into a GitStatus.
 */
#include "services/app/setup/git.h"

#include "services/app/setup/program.h"

namespace zq::services::setup::git {

using boost::asio::awaitable;

GitStatus status_from_output(std::string_view output) {
  // "git version 2.43.0" becomes "2.43.0"; output without the prefix is kept whole as the version.
  constexpr std::string_view kPrefix = "git version ";
  if (output.starts_with(kPrefix)) output.remove_prefix(kPrefix.size());
  return git_status::Found{std::string(output)};
}

awaitable<GitStatus> check(ExecutableLookup find) {
  auto op = query_program(std::move(find), "git", {"--version"});
  auto git = co_await std::move(op);
  if (!git) co_return git_status::NotFound{};
  co_return status_from_output(git->output);
}

}  // namespace zq::services::setup::git
