// The failure of building an agent's command line, with its fixed texts.
// Plain value.
#pragma once

#include <string>

namespace zq::executors {

struct CommandBuildError {
  enum class Kind { InvalidBase, EmptyCommand, QuoteError, InvalidShellParams };

  Kind kind = Kind::EmptyCommand;
  // InvalidBase: the text that could not be split; QuoteError: the quoting
  // failure's text; InvalidShellParams: the detail.
  std::string text;

  static CommandBuildError invalid_base(std::string base) { return {Kind::InvalidBase, std::move(base)}; }
  static CommandBuildError empty_command() { return {Kind::EmptyCommand, {}}; }
  static CommandBuildError quote_error(std::string why) { return {Kind::QuoteError, std::move(why)}; }
  static CommandBuildError invalid_shell_params(std::string detail) {
    return {Kind::InvalidShellParams, std::move(detail)};
  }

  std::string to_string() const;
  bool operator==(const CommandBuildError&) const = default;
};

}  // namespace zq::executors
