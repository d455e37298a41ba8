// The error of profile operations: removing what the built-in profiles
// define, a profile set that fails validation, a file that cannot be
// written, or no agent to recommend. Its text is the message. Plain value.
#pragma once

#include <string>
#include <string_view>

#include "records/profile_id.h"

namespace zq::executors {

struct ProfileError {
  enum class Kind { CannotDeleteExecutor, CannotDeleteBuiltInConfig, Validation, Io, Json, NoAvailableExecutorProfile };

  Kind kind = Kind::Validation;
  std::string message;  // the whole text

  static ProfileError cannot_delete_executor(BaseCodingAgent executor);
  static ProfileError cannot_delete_built_in_config(BaseCodingAgent executor, std::string_view variant);
  static ProfileError validation(std::string_view message);
  static ProfileError io(std::string message) { return {Kind::Io, std::move(message)}; }
  static ProfileError json(std::string message) { return {Kind::Json, std::move(message)}; }
  static ProfileError no_available_executor_profile() {
    return {Kind::NoAvailableExecutorProfile, "No available executor profile"};
  }

  const std::string& to_string() const { return message; }
};

}  // namespace zq::executors
