/*
 * Turns a build failure into its message: three kinds append the stored text, while an empty
 * command has a fixed message alone.
 */
#include "executors/command_build_error.h"

namespace zq::executors {

std::string CommandBuildError::to_string() const {
  switch (kind) {
    case Kind::InvalidBase: return "base command cannot be parsed: " + text;
    case Kind::EmptyCommand: return "base command is empty after parsing";
    case Kind::QuoteError: return "failed to quote command: " + text;
    case Kind::InvalidShellParams: return "invalid shell parameters: " + text;
  }
  return {};
}

}  // namespace zq::executors
