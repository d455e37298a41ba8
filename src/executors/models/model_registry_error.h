// The failure of a model registry operation; its text is the message shown
// to the caller. Plain value.
#pragma once

#include <string>
#include <string_view>

#include "records/profile_id.h"

namespace zq::executors {

struct ModelRegistryError {
  enum class Kind { ExecutorNotFound, ModelNotFound, CannotDeleteBuiltin, ModelAlreadyExists, Io, Json };

  Kind kind = Kind::Io;
  std::string message;  // the whole text

  static ModelRegistryError executor_not_found(BaseCodingAgent agent);
  static ModelRegistryError model_not_found(std::string_view model_id, BaseCodingAgent agent);
  static ModelRegistryError cannot_delete_builtin(std::string_view model_id, BaseCodingAgent agent);
  static ModelRegistryError model_already_exists(std::string_view model_id, BaseCodingAgent agent);
  static ModelRegistryError io(std::string message) { return {Kind::Io, std::move(message)}; }
  static ModelRegistryError json(std::string message) { return {Kind::Json, std::move(message)}; }

  const std::string& to_string() const { return message; }
};

}  // namespace zq::executors
