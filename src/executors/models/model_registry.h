// The models that can be chosen for each agent: a built-in table merged with
// the user's additions and overrides from "models.json". Registries are
// plain values (deep copies). The process-wide registry behind get_cached and
// reload sits behind one reader-writer lock, the whole load under the write
// lock; apply_change holds one mutex over its copy, change, save and reload.
#pragma once

#include "executors/models/model_info.h"
#include "executors/models/model_registry_error.h"
#include "records/profile_id.h"

#include <expected>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace zq::executors {

struct ModelRegistry {
  // Per agent: built-in entries in table order, then the file's entries in
  // its order, then entries added since. An agent without an entry has no models.
  std::map<BaseCodingAgent, std::vector<ModelInfo>> models;

  // The built-in table alone.
  static ModelRegistry builtin();
  // The built-in table merged with "models.json". Never fails: a file that
  // cannot be read or parsed is left as it is and the table is used.
  static ModelRegistry load();
  // A copy of the process-wide registry, loaded on first use.
  static ModelRegistry get_cached();
  // Replaces the process-wide registry with a fresh load.
  static void reload();
  // Takes a copy of the process-wide registry, lets `change` edit it, saves
  // it and reloads, with no other change in between; the first failure ends
  // it and leaves the process-wide registry as it was.
  static std::expected<void, ModelRegistryError> apply_change(
      const std::function<std::expected<void, ModelRegistryError>(ModelRegistry&)>& change);

  // A copy of the agent's list; empty when it has none.
  std::vector<ModelInfo> models_for_executor(BaseCodingAgent agent) const;
  // Appends the entry as given; ModelAlreadyExists when the id is listed.
  std::expected<void, ModelRegistryError> add_model(BaseCodingAgent agent, ModelInfo model);
  // Removes a user entry; ExecutorNotFound, CannotDeleteBuiltin or ModelNotFound.
  std::expected<void, ModelRegistryError> remove_model(BaseCodingAgent agent, std::string_view model_id);
  // Writes the user entries, and the built-in ones whose name or default flag
  // differ from the table, to "models.json"; agents left with none are not
  // written.
  std::expected<void, ModelRegistryError> save_user_models() const;

  bool operator==(const ModelRegistry&) const = default;
};

}  // namespace zq::executors
