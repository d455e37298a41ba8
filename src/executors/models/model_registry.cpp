/*
 * Lays the user's "models.json" over a fixed table of models, and writes back only what differs
 * from that table. load starts from builtin and merges the file in; save_user_models compares
 * against a fresh builtin to find what belongs in the file. add_model and remove_model edit just
 * the registry they are called on, and apply_change is what carries such an edit into the file and
 * the process-wide cache.
 */
#include "executors/models/model_registry.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "executors/loaded_cache.h"
#include "executors/user_file.h"
#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/text/text.h"

namespace zq::executors {

namespace {

LoadedCache<ModelRegistry, &ModelRegistry::load> g_models;

// Held across apply_change's copy, change, save and reload.
std::mutex g_change_lock;

struct BuiltinModel {
  BaseCodingAgent agent;
  const char* model_id;
  const char* display_name;
};

// The first entry of each agent is its default.
constexpr BuiltinModel kBuiltinModels[] = {
    {BaseCodingAgent::CLAUDE_CODE, "claude-opus-4-6", "Claude Opus 4.6"},
    {BaseCodingAgent::CLAUDE_CODE, "claude-sonnet-4-5", "Claude Sonnet 4.5"},
    {BaseCodingAgent::CLAUDE_CODE, "claude-haiku-4-5", "Claude Haiku 4.5"},
    {BaseCodingAgent::GEMINI, "gemini-3-pro-preview", "Gemini 3 Pro Preview"},
    {BaseCodingAgent::GEMINI, "gemini-3-flash-preview", "Gemini 3 Flash Preview"},
    {BaseCodingAgent::CODEX, "gpt-5.3-codex", "GPT-5.3 Codex"},
    {BaseCodingAgent::CODEX, "gpt-5.1-codex-max", "GPT-5.1 Codex Max"},
    {BaseCodingAgent::CURSOR_AGENT, "composer-1.5", "Composer 1.5"},
    {BaseCodingAgent::CURSOR_AGENT, "gpt-5.2", "GPT-5.2"},
    {BaseCodingAgent::CURSOR_AGENT, "opus-4.5-thinking", "Opus 4.5 Thinking"},
    {BaseCodingAgent::COPILOT, "gpt-5.2", "GPT-5.2"},
    {BaseCodingAgent::COPILOT, "claude-opus-4.5", "Claude Opus 4.5"},
    {BaseCodingAgent::COPILOT, "gemini-3-pro-preview", "Gemini 3 Pro Preview"},
    {BaseCodingAgent::DROID, "claude-sonnet-4-5-20250929", "Claude Sonnet 4.5"},
    {BaseCodingAgent::DROID, "claude-opus-4-1-20250805", "Claude Opus 4.1"},
    {BaseCodingAgent::DROID, "gpt-5.1-codex", "GPT-5.1 Codex"},
    {BaseCodingAgent::OPENCODE, "anthropic/claude-opus-4-5", "Claude Opus 4.5 (Anthropic)"},
};

// Returns end() when the id is absent. Adding to or erasing from the list can invalidate the
// result, so use it before changing the list.
std::vector<ModelInfo>::iterator find_model(std::vector<ModelInfo>& list, std::string_view model_id) {
  return std::ranges::find(list, model_id, &ModelInfo::model_id);
}

// Shared by load and by the check on the old file in save_user_models, so both agree on what
// counts as a readable document.
std::expected<UserModelOverrides, std::string> parse_user_models(std::string_view text) {
  auto parsed = utils::json::from_json<UserModelOverrides>(text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  return std::move(*parsed);
}

// Whether the file holds an entry that differs from the table's own.
bool overrides_table(const ModelInfo& entry, const std::vector<ModelInfo>& table) {
  // An id the table does not have counts as different, so such an entry is written even if it is
  // flagged as built-in.
  auto it = std::ranges::find(table, entry.model_id, &ModelInfo::model_id);
  return it == table.end() || it->display_name != entry.display_name || it->is_default != entry.is_default;
}

}  // namespace

ModelRegistry ModelRegistry::builtin() {
  ModelRegistry out;
  for (const auto& m : kBuiltinModels) {
    auto& list = out.models[m.agent];
    // list.empty() is read before the entry goes in, so it is true for an agent's first row only:
    // "gpt-5.3-codex" becomes the CODEX default and "gpt-5.1-codex-max" does not.
    list.push_back(ModelInfo{m.model_id, m.display_name, list.empty(), true});
  }
  return out;
}

ModelRegistry ModelRegistry::load() {
  // Built first so that both early returns below hand back a usable registry.
  ModelRegistry out = builtin();
  auto text = utils::read_file(utils::models_path());
  // A file that cannot be read or is not UTF-8 gives the table without a log line; only a parse
  // failure is reported.
  if (!text || !utils::is_valid_utf8(*text)) return out;
  auto user = parse_user_models(*text);
  if (!user) {
    spdlog::error("Failed to parse models.json: {}, using defaults only", user.error());
    return out;
  }
  spdlog::info("Loaded user model overrides from models.json");
  for (auto& [agent, entries] : user->models) {
    auto& list = out.models[agent];
    for (auto& entry : entries) {
      // A known id is changed in place: an entry for "claude-opus-4-6" with another name keeps its
      // position and stays built-in, so remove_model still refuses it. An id repeated in the file
      // finds the entry added earlier, and the last one wins.
      if (auto found = find_model(list, entry.model_id); found != list.end()) {
        found->display_name = std::move(entry.display_name);
        found->is_default = entry.is_default;
      } else {
        // The flag in the file is not believed: an id outside the table is a user entry and can be
        // removed.
        entry.is_builtin = false;
        list.push_back(std::move(entry));
      }
    }
  }
  return out;
}

ModelRegistry ModelRegistry::get_cached() { return g_models.get(); }

void ModelRegistry::reload() { g_models.reload(); }

std::expected<void, ModelRegistryError> ModelRegistry::apply_change(
    const std::function<std::expected<void, ModelRegistryError>(ModelRegistry&)>& change) {
  // Without the lock two changes could start from the same copy, and the later save would drop the
  // earlier one. The mutex is not recursive, so `change` must not call apply_change itself.
  std::lock_guard lock(g_change_lock);
  ModelRegistry copy = get_cached();
  if (auto changed = change(copy); !changed) return changed;
  if (auto saved = copy.save_user_models(); !saved) return saved;
  // Reads the saved file back instead of storing the copy, so the cache holds what a restart would
  // load.
  reload();
  return {};
}

std::vector<ModelInfo> ModelRegistry::models_for_executor(BaseCodingAgent agent) const {
  auto it = models.find(agent);
  return it == models.end() ? std::vector<ModelInfo>{} : it->second;
}

std::expected<void, ModelRegistryError> ModelRegistry::add_model(BaseCodingAgent agent, ModelInfo model) {
  // Creates an empty list for an agent that has none, so its first model can be added.
  auto& list = models[agent];
  // Built-in ids count as taken too; to override one, edit its entry in place.
  if (find_model(list, model.model_id) != list.end())
    return std::unexpected(ModelRegistryError::model_already_exists(model.model_id, agent));
  list.push_back(std::move(model));
  return {};
}

std::expected<void, ModelRegistryError> ModelRegistry::remove_model(BaseCodingAgent agent,
                                                                   std::string_view model_id) {
  // Uses find and not indexing, so a failed removal does not leave an empty list behind.
  auto it = models.find(agent);
  if (it == models.end()) return std::unexpected(ModelRegistryError::executor_not_found(agent));
  auto found = find_model(it->second, model_id);
  if (found == it->second.end()) return std::unexpected(ModelRegistryError::model_not_found(model_id, agent));
  if (found->is_builtin) return std::unexpected(ModelRegistryError::cannot_delete_builtin(model_id, agent));
  it->second.erase(found);
  return {};
}

std::expected<void, ModelRegistryError> ModelRegistry::save_user_models() const {
  // The cached registry would not do as the reference, because the user's overrides are already
  // merged into it.
  const ModelRegistry table = builtin();
  UserModelOverrides doc;
  for (const auto& [agent, list] : models) {
    const auto builtins = table.models_for_executor(agent);
    std::vector<ModelInfo> entries;
    // Built-in entries equal to the table are left out, so they follow the table if it changes.
    // Renaming only "claude-haiku-4-5" writes that one entry for CLAUDE_CODE.
    for (const auto& entry : list)
      if (!entry.is_builtin || overrides_table(entry, builtins)) entries.push_back(entry);
    if (!entries.empty()) doc.models.emplace(agent, std::move(entries));
  }
  std::string text;
  try {
    // The round trip through ordered_json only adds the two-space indent and keeps the member
    // order. A parse or dump failure returns here, before the file is touched.
    text = nlohmann::ordered_json::parse(utils::json::to_json(doc)).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ModelRegistryError::json(e.what()));
  }
  const auto path = utils::models_path();
  // Applies the same two tests as load, so old content passes exactly when load would have merged
  // it.
  auto saved = save_user_file(path, text, [](std::string_view old) {
    return utils::is_valid_utf8(old) && parse_user_models(old).has_value();
  });
  if (!saved) return std::unexpected(ModelRegistryError::io(std::move(saved.error())));
  spdlog::info("Saved user model overrides to \"{}\"", path.string());
  return {};
}

}  // namespace zq::executors
