// Locating git and running one git command.
#include <spdlog/spdlog.h>

#include "git/cli/git_cli.h"
#include "utils/process/process.h"
#include "utils/process/shell.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

namespace zq::git {
namespace {

// A path is accepted only after "git --version" has run from it and exited successfully; a file
// named git that cannot run gives nullopt, just as a missing git does.
std::optional<fs::path> locate_git() {
  // Git's first call may come from every blocking-pool thread at once, all
  // waiting on this initialisation: it must not need the pool itself.
  std::optional<fs::path> path = utils::resolve_executable_path_blocking("git");
  if (!path) return std::nullopt;
  utils::SpawnOptions opts;
  opts.argv = {path->string(), "--version"};
  auto out = utils::run_capture(opts);
  if (!out || !out->status.success()) return std::nullopt;
  return path;
}

// Text for the trace log only. Parts are joined by spaces without quoting, so the argument "a b"
// reads as two. Stripping runs last, over the joined text, so URLs in environment values and
// arguments are both covered.
std::string describe_command(const fs::path& git, const fs::path& dir, const GitArgs& args, const GitEnv& env) {
  std::string cmd;
  for (const auto& [k, v] : env) cmd += k + "=" + v + " ";
  cmd += git.string() + " -C " + dir.string();
  for (const auto& a : args) cmd += " " + a;
  return utils::strip_urls_userinfo_in_text(cmd);
}

// The failure message of a command that exited unsuccessfully: both streams trimmed.
std::string compose_failure(std::string_view err_bytes, std::string_view out_bytes) {
  // The outer std::string copies before the decoded temporary ends at the semicolon; a kept view
  // would dangle.
  std::string err = std::string(utils::trim_whitespace(utils::utf8_lossy(err_bytes)));
  std::string out = std::string(utils::trim_whitespace(utils::utf8_lossy(out_bytes)));
  std::string msg;
  // Tested after trimming, so a stream holding only whitespace counts as empty and gets no
  // section.
  if (!err.empty() && !out.empty()) msg = "--- stderr\n" + err + "\n--- stdout\n" + out;
  else if (!err.empty()) msg = "--- stderr\n" + err;
  else if (!out.empty()) msg = "--- stdout\n" + out;
  else msg = "Command failed with no output";
  return utils::strip_urls_userinfo_in_text(msg);
}

// "-C dir" comes before args, so callers may begin args with a global option such as "-c" or
// "--no-optional-locks" and it still precedes the subcommand.
utils::SpawnOptions spawn_options(const fs::path& git, const fs::path& dir, const GitArgs& args, const GitEnv& env) {
  utils::SpawnOptions opts;
  opts.argv.reserve(args.size() + 3);
  opts.argv.push_back(git.string());
  opts.argv.push_back("-C");
  opts.argv.push_back(dir.string());
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.env_set = env;
  return opts;
}

}  // namespace

// The static is initialised once, with concurrent first callers waiting for it. A failed lookup is
// kept as well: git installed later is not seen until the process restarts.
const std::optional<fs::path>& cached_git_path() {
  static const std::optional<fs::path> path = locate_git();
  return path;
}

// Returns stdout as raw bytes, which NUL-separated listings are parsed from. A command that cannot
// be run and one that exits unsuccessfully both become command_failed; only a failed lookup gives
// not_available.
CliResult<std::string> GitCli::git_impl(const fs::path& dir, const GitArgs& args, const GitEnv& env,
                                        std::optional<std::string_view> input) const {
  const auto& git = cached_git_path();
  if (!git) return std::unexpected(GitCliError::not_available());
  utils::SpawnOptions opts = spawn_options(*git, dir, args, env);
  // Without input a command that reads stdin meets end of file instead of waiting. An empty but
  // present input still gets a pipe.
  opts.stdin_mode = input ? utils::StdioMode::pipe : utils::StdioMode::null;
  // Checked first because the arguments below would be built even when the level is off.
  if (spdlog::should_log(spdlog::level::trace)) {
    spdlog::trace("Running git command: {} repo={} stdin={}", describe_command(*git, dir, args, env), dir.string(),
                  input ? utils::utf8_lossy(*input) : std::string("(none)"));
  }
  auto out = utils::run_capture(opts, input.value_or(std::string_view{}));
  if (!out) return std::unexpected(GitCliError::command_failed(out.error().message()));
  if (!out->status.success()) return std::unexpected(GitCliError::command_failed(compose_failure(out->err, out->out)));
  // A member of a local is not moved implicitly on return, so without std::move the whole output
  // would be copied.
  return std::move(out->out);
}

// Decoding replaces invalid UTF-8, so a path with such bytes no longer names the file on disk. The
// output keeps its final newline.
CliResult<std::string> GitCli::git(const fs::path& dir, const GitArgs& args) const {
  auto out = git_impl(dir, args);
  if (!out) return std::unexpected(std::move(out.error()));
  return utils::utf8_lossy(*out);
}

CliResult<std::string> GitCli::git_with_env(const fs::path& dir, const GitArgs& args, const GitEnv& env) const {
  auto out = git_impl(dir, args, env);
  if (!out) return std::unexpected(std::move(out.error()));
  return utils::utf8_lossy(*out);
}

CliResult<std::string> GitCli::git_with_env_and_input(const fs::path& dir, const GitArgs& args, const GitEnv& env,
                                                      std::string_view input) const {
  auto out = git_impl(dir, args, env, input);
  if (!out) return std::unexpected(std::move(out.error()));
  return utils::utf8_lossy(*out);
}

// An unsuccessful exit is a result here, not an error, for commands that answer through their exit
// code. Stdout is dropped.
CliResult<GitCli::RawRun> GitCli::run_raw(const fs::path& dir, const GitArgs& args) const {
  const auto& git = cached_git_path();
  if (!git) return std::unexpected(GitCliError::not_available());
  auto out = utils::run_capture(spawn_options(*git, dir, args, {}));
  if (!out) return std::unexpected(GitCliError::command_failed(out.error().message()));
  return RawRun{out->status.code, std::move(out->err)};
}

std::vector<std::string> get_default_pathspec_excludes() {
  // Dependency and editor directories at any depth; ".git" needs no pathspec,
  // git never lists it. The trailing "**" matters: "**/node_modules/" alone
  // matches no file under the directory, so nothing would be excluded.
  return {":(glob,exclude)**/node_modules/**", ":(glob,exclude)**/.idea/**"};
}

// Trimming only decides whether an extra is blank; the extra itself is added as given, since a
// path may begin with a space.
std::vector<std::string> collect_pathspecs(const Pathspecs& extra) {
  std::vector<std::string> out = get_default_pathspec_excludes();
  if (extra)
    for (const auto& p : *extra)
      if (!utils::trim_whitespace(p).empty()) out.push_back(p);
  return out;
}

// args must not hold a "--" yet: git would read the second one as a path. {"add", "-A"} becomes
// add -A -- followed by the excludes and then the extras.
GitArgs apply_pathspec_filter(GitArgs args, const Pathspecs& extra) {
  std::vector<std::string> specs = collect_pathspecs(extra);
  if (specs.empty()) return args;
  args.push_back("--");
  args.insert(args.end(), specs.begin(), specs.end());
  return args;
}

}  // namespace zq::git
