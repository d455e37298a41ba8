/*
 * Holds a run's variables in one map, where the profile's values replace the run's before they are
 * copied onto a command.
 */
#include "executors/execution_env.h"

namespace zq::executors {

ExecutionEnv::ExecutionEnv(RepoContext repo_context, bool commit_reminder, std::string commit_reminder_prompt,
                           std::string commit_language)
    : repo_context(std::move(repo_context)),
      commit_reminder(commit_reminder),
      commit_reminder_prompt(std::move(commit_reminder_prompt)),
      commit_language(std::move(commit_language)) {}

std::optional<std::string> ExecutionEnv::get(std::string_view name) const {
  // The map is searched by std::string, so the view is copied into one.
  if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
  return std::nullopt;
}

ExecutionEnv ExecutionEnv::with_profile(const CmdOverrides& overrides) && {
  if (overrides.env)
    for (const auto& [name, value] : *overrides.env) vars.insert_or_assign(name, value);
  return std::move(*this);
}

void ExecutionEnv::apply_to_command(utils::SpawnOptions& command) const {
  // Appends without looking for the name, so an earlier entry stays in the list ahead of this one.
  for (const auto& [name, value] : vars) command.env_set.emplace_back(name, value);
}

}  // namespace zq::executors
