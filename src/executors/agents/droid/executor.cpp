/*
 * Turns the profile's settings into a `droid exec` command line and starts it with the composed
 * prompt, for a new session or an existing one. Both ways pass through one wrapper that lets
 * report_silent_exit take over the start's result before the caller sees it. A failed command
 * build is handed on to spawn_built_with_prompt unchecked.
 */
#include "executors/agents/droid/config.h"

#include "executors/agents/droid/silent_exit.h"
#include "executors/prompted_run.h"

namespace zq::executors::agents::droid {

namespace {

// The pending start is taken by value so that the coroutine's frame owns it until it is awaited.
// Its result goes on whole, a failure included.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> droid_start(
    boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> starting) {
  auto started = co_await std::move(starting);
  auto reporting = report_silent_exit(std::move(started));
  co_return co_await std::move(reporting);
}

}  // namespace

std::expected<CommandBuilder, CommandBuildError> Droid::build_command_builder() const {
  std::vector<std::string> params{"--output-format", "stream-json"};
  switch (autonomy) {
    // Adds no flag, unlike the other levels.
    case Autonomy::normal: break;
    case Autonomy::low:
    case Autonomy::medium:
    case Autonomy::high:
      params.emplace_back("--auto");
      params.emplace_back(utils::json::TextCodec<Autonomy>::to_text(autonomy));
      break;
    case Autonomy::skip_permissions_unsafe: params.emplace_back("--skip-permissions-unsafe"); break;
  }
  if (model) {
    params.emplace_back("--model");
    params.push_back(*model);
  }
  if (reasoning_effort) {
    params.emplace_back("--reasoning-effort");
    params.emplace_back(utils::json::enum_to_text(*reasoning_effort));
  }
  // Applied last, so the profile's additional parameters follow the arguments built above.
  return apply_overrides(CommandBuilder("droid exec").params(std::move(params)), cmd);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Droid::spawn(std::filesystem::path current_dir,
                                                                                std::string prompt,
                                                                                ExecutionEnv env) const {
  return droid_start(spawn_built_with_prompt(build_command_builder(), {}, std::move(current_dir),
                                             compose_prompt(append_prompt, sdd, prompt), cmd, std::move(env)));
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Droid::spawn_follow_up(
    std::filesystem::path current_dir, std::string prompt, std::string session_id, std::optional<std::string>,
    ExecutionEnv env) const {
  // The session flag is passed apart from the builder and ends up behind the additional
  // parameters. The unnamed optional argument has no effect.
  return droid_start(spawn_built_with_prompt(build_command_builder(), {"--session-id", std::move(session_id)},
                                             std::move(current_dir), compose_prompt(append_prompt, sdd, prompt), cmd,
                                             std::move(env)));
}

}  // namespace zq::executors::agents::droid
