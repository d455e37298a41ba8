// Loading, saving and caching the profile set of "profiles.json".
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "executors/loaded_cache.h"
#include "executors/profiles/executor_configs.h"
#include "executors/user_file.h"
#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::executors {

namespace {

// get_cached and reload both go through this one object, which fills itself by calling load.
LoadedCache<ExecutorConfigs, &ExecutorConfigs::load> g_profiles;

// Held by every save, and across a save and its reload.
std::mutex g_save_lock;

// Used for loading and for judging the old file before a save, so a file that load would ignore
// also counts as invalid there. The encoding is checked before the JSON.
std::expected<ExecutorConfigs, std::string> parse_user_profiles(std::string_view text) {
  if (!utils::is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  auto parsed = utils::json::from_json<ExecutorConfigs>(text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  return std::move(*parsed);
}

// The agents and variants of `configs` that are not in `builtin` or differ
// from it there.
ExecutorConfigs differences(const ExecutorConfigs& configs, const ExecutorConfigs& builtin) {
  // Variants are compared as a whole: one changed field puts the complete variant into the result,
  // as merging later replaces it whole. Removed entries leave no trace here, which is why
  // check_deletions has to run separately.
  ExecutorConfigs out;
  for (const auto& [agent, config] : configs.executors) {
    auto base = builtin.executors.find(agent);
    if (base == builtin.executors.end()) {
      out.executors.emplace(agent, config);
      continue;
    }
    ExecutorConfig changed;
    for (const auto& [name, variant] : config.configurations) {
      const CodingAgent* original = base->second.get_variant(name);
      if (!original || !(*original == variant)) changed.configurations.emplace(name, variant);
    }
    // An agent without changes is left out, so an unedited set gives an empty "executors" object.
    if (!changed.configurations.empty()) out.executors.emplace(agent, std::move(changed));
  }
  return out;
}

// A removal cannot be expressed in the file, since the next load would bring the built-in entry
// back; it is refused instead. Names are compared exactly, so both sets must be canonical already.
std::expected<void, ProfileError> check_deletions(const ExecutorConfigs& configs, const ExecutorConfigs& builtin) {
  for (const auto& [agent, base] : builtin.executors) {
    auto edited = configs.executors.find(agent);
    if (edited == configs.executors.end()) return std::unexpected(ProfileError::cannot_delete_executor(agent));
    for (const auto& [name, _] : base.configurations)
      if (!edited->second.get_variant(name))
        return std::unexpected(ProfileError::cannot_delete_built_in_config(agent, name));
  }
  return {};
}

// Only "DEFAULT" has to match its agent key. Under another name, a configuration of a different
// agent passes.
std::expected<void, ProfileError> check_defaults(const ExecutorConfigs& merged) {
  for (const auto& [agent, config] : merged.executors) {
    const CodingAgent* fallback = config.get_variant("DEFAULT");
    if (!fallback)
      return std::unexpected(ProfileError::validation(
          fmt::format("Executor '{}' is missing required 'default' configuration", to_string(agent))));
    if (fallback->base_agent() != agent)
      return std::unexpected(ProfileError::validation(fmt::format(
          "Executor key '{}' does not match the agent variant '{}'", to_string(agent), to_string(*fallback))));
  }
  return {};
}

// The caller must hold g_save_lock. All checks and the formatting come before the file is touched,
// so a rejected set leaves it as it was.
std::expected<void, ProfileError> save_locked(const ExecutorConfigs& configs) {
  const auto path = utils::profiles_path();
  ExecutorConfigs builtin = ExecutorConfigs::from_defaults();
  builtin.canonicalize_variant_keys();
  // Names are normalised on a copy, so the caller's set keeps its spelling while "my plan" is
  // written as "MY_PLAN".
  ExecutorConfigs edited = configs;
  edited.canonicalize_variant_keys();

  if (auto ok = check_deletions(edited, builtin); !ok) return ok;
  ExecutorConfigs overrides = differences(edited, builtin);
  // Rebuilds the set the next load would produce from these overrides, so the defaults are checked
  // on that result.
  ExecutorConfigs merged = builtin;
  merged.merge_overrides(overrides);
  if (auto ok = check_defaults(merged); !ok) return ok;

  std::string text;
  try {
    // The text is parsed again merely to indent it by two spaces. ordered_json keeps the members
    // in the order they were written; the plain json type would sort them.
    text = nlohmann::ordered_json::parse(utils::json::to_json(overrides)).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ProfileError::json(e.what()));
  }
  // The callback tells save_user_file whether the old content still parses. One that does not is
  // kept as a copy beside the new file.
  auto saved = save_user_file(path, text, [](std::string_view old) { return parse_user_profiles(old).has_value(); });
  if (!saved) return std::unexpected(ProfileError::io(std::move(saved.error())));
  spdlog::info("Saved profile overrides to \"{}\"", path.string());
  return {};
}

}  // namespace

ExecutorConfigs ExecutorConfigs::load() {
  ExecutorConfigs configs = from_defaults();
  configs.canonicalize_variant_keys();
  auto text = utils::read_file(utils::profiles_path());
  // A missing file, a failed read and invalid UTF-8 share this branch and its message; only text
  // that decodes can reach the parse error below.
  if (!text || !utils::is_valid_utf8(*text)) {
    spdlog::info("No user profiles.json found, using defaults only");
    return configs;
  }
  auto user = parse_user_profiles(*text);
  if (!user) {
    spdlog::error("Failed to parse user profiles.json: {}, using defaults only", user.error());
    return configs;
  }
  spdlog::info("Loaded user profile overrides from profiles.json");
  // Must come before the merge: a user's "plan" then replaces the built-in "PLAN" instead of
  // standing beside it.
  user->canonicalize_variant_keys();
  configs.merge_overrides(*user);
  return configs;
}

ExecutorConfigs ExecutorConfigs::get_cached() { return g_profiles.get(); }

void ExecutorConfigs::reload() { g_profiles.reload(); }

std::expected<void, ProfileError> ExecutorConfigs::save_overrides() const {
  std::lock_guard lock(g_save_lock);
  return save_locked(*this);
}

std::expected<void, ProfileError> ExecutorConfigs::save_and_reload(const ExecutorConfigs& configs) {
  // Calls save_locked and not save_overrides, because std::mutex is not recursive and the lock is
  // already held here.
  std::lock_guard lock(g_save_lock);
  // A failed save returns before the reload, so the cached set stays as it was.
  if (auto saved = save_locked(configs); !saved) return saved;
  reload();
  return {};
}

}  // namespace zq::executors
