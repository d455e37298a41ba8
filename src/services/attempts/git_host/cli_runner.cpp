/*
 * Starts one command-line tool and sorts the outcome into a CliError kind. A program that cannot
 * be resolved gives NotAvailable, and a run that cannot be carried out gives CommandFailed with
 * the system's message. After an unsuccessful exit the tool's own signals_auth_failure chooses
 * between AuthFailed and CommandFailed.
 */
#include "services/attempts/git_host/cli_runner.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "utils/process/process.h"
#include "utils/process/shell.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::services::git_host {

CliResult<std::string> run_cli(const CliTool& tool, const std::vector<std::string>& args,
                               const std::optional<std::filesystem::path>& cwd) {
  // Runs on the blocking pool: the look-up must not wait for a pool job.
  const auto path = utils::resolve_executable_path_blocking(tool.program);
  if (!path) return std::unexpected(CliError{CliError::Kind::NotAvailable, {}});

  utils::SpawnOptions opts;
  opts.argv.reserve(args.size() + 1);
  // The resolved path comes first, so the program started is the one just found.
  opts.argv.push_back(path->string());
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.cwd = cwd;
  opts.stdin_mode = utils::StdioMode::null;
  if (!tool.run_log.empty() && spdlog::should_log(spdlog::level::debug)) {
    // The arguments only: the child's environment (tokens) is never logged.
    const std::string line = fmt::format(fmt::runtime(tool.run_log), fmt::format("\"{}\"", path->string()),
                                         fmt::format("{}", args));
    // Remote URLs among the arguments can carry credentials before the '@', so these are stripped
    // from the line.
    spdlog::debug("{}", utils::strip_urls_userinfo_in_text(line));
  }
  auto out = utils::run_capture(opts);
  if (!out) return std::unexpected(CliError{CliError::Kind::CommandFailed, out.error().message()});
  if (out->status.success()) return utils::utf8_lossy(out->out);
  std::string err(utils::trim_whitespace(utils::utf8_lossy(out->err)));
  // Only the copy used for matching is lowered; the error keeps its original case.
  const bool auth = tool.signals_auth_failure(out->status.code, utils::ascii_lower(err));
  return std::unexpected(CliError{auth ? CliError::Kind::AuthFailed : CliError::Kind::CommandFailed, std::move(err)});
}

}  // namespace zq::services::git_host
