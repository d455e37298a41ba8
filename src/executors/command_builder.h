// An agent's command line: the base command in shell syntax, the executor's
// own flags and the profile's overrides (`CommandBuilder`, `apply_overrides`),
// split into program and arguments (`CommandParts`), and resolved to the
// executable to start, through the npx cache for pinned npx packages.
// Builders and parts are plain values; `resolve` may rewrite the process PATH
// from the login shells (utils/process/shell.h) and fills the process-wide npx cache.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "executors/cmd_overrides.h"
#include "executors/command_build_error.h"
#include "executors/executor_error.h"

namespace zq::executors {

struct ResolvedCommand {
  std::filesystem::path executable;
  std::vector<std::string> args;
  bool operator==(const ResolvedCommand&) const = default;
};

struct CommandParts {
  std::string program;
  std::vector<std::string> args;

  // `npx -y <package>@<version> ...` (not "@latest") starts the package's
  // entry script with Node.js when npm has it cached; anything else is looked
  // up as a program, refreshing PATH from the login shells once on a miss.
  static boost::asio::awaitable<std::expected<ResolvedCommand, ExecutorError>> resolve(CommandParts parts);

  bool operator==(const CommandParts&) const = default;
};

class CommandBuilder {
 public:
  explicit CommandBuilder(std::string base) : base_(std::move(base)) {}

  // Replaces the parameters.
  CommandBuilder params(std::vector<std::string> words) &&;
  CommandBuilder extend_params(std::vector<std::string> words) &&;
  // Words given as shell text: joined with spaces, then split again, so an
  // element holding a blank becomes several words unless it carries its own quotes.
  std::expected<CommandBuilder, CommandBuildError> extend_shell_params(std::vector<std::string> words) &&;

  // Base words, then the parameters, then `extra` (a follow-up's resume arguments).
  std::expected<CommandParts, CommandBuildError> build(const std::vector<std::string>& extra = {}) const;

  const std::string& base() const { return base_; }

 private:
  friend std::expected<CommandBuilder, CommandBuildError> apply_overrides(CommandBuilder builder,
                                                                          const CmdOverrides& overrides);
  std::string base_;
  std::optional<std::vector<std::string>> params_;  // absent until set or extended
};

// The profile's base command in place of the executor's, then its extra parameters.
std::expected<CommandBuilder, CommandBuildError> apply_overrides(CommandBuilder builder, const CmdOverrides& overrides);

}  // namespace zq::executors
