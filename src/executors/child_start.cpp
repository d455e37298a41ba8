/*
 * Builds spawn options from a resolved command: argv is the program, then its arguments in order.
 */
#include "executors/child_start.h"

namespace zq::executors {

utils::SpawnOptions child_start_options(const ResolvedCommand& command, std::filesystem::path cwd,
                                        utils::StdioMode stdin_mode) {
  utils::SpawnOptions options;
  // Resolved against this process's current directory at the call; with /srv current, bin/agent
  // becomes /srv/bin/agent.
  options.argv.push_back(std::filesystem::absolute(command.executable).string());
  options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
  options.cwd = std::move(cwd);
  options.stdin_mode = stdin_mode;
  options.stdout_mode = utils::StdioMode::pipe;
  options.stderr_mode = utils::StdioMode::pipe;
  options.output_pipe_bytes = kAgentOutputPipeBytes;
  options.env_set.emplace_back("NPM_CONFIG_LOGLEVEL", "error");
  return options;
}

}  // namespace zq::executors
