/*
 * Builds the profile errors whose text is put together from parts, setting the kind and the
 * finished message in one step.
 */
#include "executors/profiles/profile_error.h"

#include <fmt/format.h>

namespace zq::executors {

// executors::to_string is qualified because the plain name would find the member to_string of
// ProfileError first.
ProfileError ProfileError::cannot_delete_executor(BaseCodingAgent executor) {
  return {Kind::CannotDeleteExecutor, fmt::format("Built-in executor '{}' cannot be deleted", executors::to_string(executor))};
}

ProfileError ProfileError::cannot_delete_built_in_config(BaseCodingAgent executor, std::string_view variant) {
  return {Kind::CannotDeleteBuiltInConfig,
          fmt::format("Built-in configuration '{}:{}' cannot be deleted", executors::to_string(executor), variant)};
}

// The prefix is added here, so callers pass just the reason.
ProfileError ProfileError::validation(std::string_view message) {
  return {Kind::Validation, fmt::format("Validation error: {}", message)};
}

}  // namespace zq::executors
