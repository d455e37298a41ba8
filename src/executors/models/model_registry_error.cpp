/*
 * Pairs a kind, which callers can branch on, with a finished sentence they can show unchanged. The
 * agent appears by its key, as in "Executor 'AMP' not found in model registry", and a model by its
 * id. The registry's tests compare these sentences literally, so rewording one means changing them
 * too.
 */
#include "executors/models/model_registry_error.h"

#include <fmt/format.h>

namespace zq::executors {

ModelRegistryError ModelRegistryError::executor_not_found(BaseCodingAgent agent) {
  return {Kind::ExecutorNotFound, fmt::format("Executor '{}' not found in model registry", executors::to_string(agent))};
}

ModelRegistryError ModelRegistryError::model_not_found(std::string_view model_id, BaseCodingAgent agent) {
  return {Kind::ModelNotFound,
          fmt::format("Model '{}' not found for executor '{}'", model_id, executors::to_string(agent))};
}

ModelRegistryError ModelRegistryError::cannot_delete_builtin(std::string_view model_id, BaseCodingAgent agent) {
  return {Kind::CannotDeleteBuiltin,
          fmt::format("Cannot delete built-in model '{}' for executor '{}'", model_id, executors::to_string(agent))};
}

ModelRegistryError ModelRegistryError::model_already_exists(std::string_view model_id, BaseCodingAgent agent) {
  return {Kind::ModelAlreadyExists,
          fmt::format("Model '{}' already exists for executor '{}'", model_id, executors::to_string(agent))};
}

}  // namespace zq::executors
