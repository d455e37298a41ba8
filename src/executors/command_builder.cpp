/*
 * Assembles an agent's command line and finds the program to run. A builder collects a base
 * command and parameters, overrides may replace the first and extend the second, build splits the
 * base and joins the words, and resolve turns the parts into an executable path. Text that cannot
 * be split fails as a build error, a program that is not found as an executor error.
 */
#include "executors/command_builder.h"

#include "executors/npx_cache.h"
#include "utils/process/shell.h"
#include "utils/process/shell_words.h"
#include "utils/text/text.h"

namespace zq::executors {

namespace {

// `npx -y <spec> ...` with a pinned version: the only shape the npx cache serves.
bool npx_cache_applies(const CommandParts& p) {
  // The size test comes first because args[0] and args[1] are read after it.
  if (p.program != "npx" || p.args.size() < 2 || p.args[0] != "-y") return false;
  const std::string& spec = p.args[1];
  return spec.find('@') != std::string::npos && !spec.ends_with("@latest");
}

}  // namespace

// Replaces earlier parameters, whereas extend_params adds to them.
CommandBuilder CommandBuilder::params(std::vector<std::string> words) && {
  params_ = std::move(words);
  return std::move(*this);
}

CommandBuilder CommandBuilder::extend_params(std::vector<std::string> words) && {
  if (!params_) params_.emplace();
  params_->insert(params_->end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  return std::move(*this);
}

// Entries are joined with spaces and split again, so {"--model x", "-v"} gives three words.
std::expected<CommandBuilder, CommandBuildError> CommandBuilder::extend_shell_params(
    std::vector<std::string> words) && {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) joined += ' ';
    joined += words[i];
  }
  // Blank input leaves the builder unchanged.
  if (utils::trim_whitespace(joined).empty()) return std::move(*this);
  auto split = utils::split_shell_words(joined);
  if (split.fault)
    return std::unexpected(CommandBuildError::invalid_shell_params(
        joined + ": " + CommandBuildError::invalid_base(joined).to_string()));
  return std::move(*this).extend_params(std::move(split.words));
}

// Only the base is split; parameters and extras stay whole. Base "npx -y tool" with parameter "a
// b" gives program npx and arguments -y, tool, "a b".
std::expected<CommandParts, CommandBuildError> CommandBuilder::build(const std::vector<std::string>& extra) const {
  auto split = utils::split_shell_words(base_);
  if (split.fault) return std::unexpected(CommandBuildError::invalid_base(base_));
  std::vector<std::string> words = std::move(split.words);
  if (params_) words.insert(words.end(), params_->begin(), params_->end());
  words.insert(words.end(), extra.begin(), extra.end());
  if (words.empty()) return std::unexpected(CommandBuildError::empty_command());
  CommandParts parts{std::move(words.front()), {}};
  parts.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  return parts;
}

std::expected<CommandBuilder, CommandBuildError> apply_overrides(CommandBuilder builder,
                                                                 const CmdOverrides& overrides) {
  if (overrides.base_command_override) builder.base_ = *overrides.base_command_override;
  // A replaced base is not parsed here; a bad one surfaces in build.
  if (overrides.additional_params) return std::move(builder).extend_shell_params(*overrides.additional_params);
  return builder;
}

// Taken by value, so the coroutine frame keeps the parts across suspensions.
boost::asio::awaitable<std::expected<ResolvedCommand, ExecutorError>> CommandParts::resolve(CommandParts parts) {
  if (npx_cache_applies(parts)) {
    auto lookup = npx_cache::try_resolve(parts.args[1]);
    auto hit = co_await std::move(lookup);
    // A miss falls through to the path lookup with the parts intact.
    if (hit) {
      std::vector<std::string> args;
      if (hit->script) args.push_back(utils::utf8_lossy(hit->script->string()));
      // Skips -y and the spec, which the cached program replaces.
      args.insert(args.end(), std::make_move_iterator(parts.args.begin() + 2),
                  std::make_move_iterator(parts.args.end()));
      co_return ResolvedCommand{std::move(hit->program), std::move(args)};
    }
  }
  auto lookup = utils::resolve_executable_path(parts.program);
  auto found = co_await std::move(lookup);
  if (!found) co_return std::unexpected(ExecutorError::executable_not_found(std::move(parts.program)));
  co_return ResolvedCommand{std::move(*found), std::move(parts.args)};
}

}  // namespace zq::executors
