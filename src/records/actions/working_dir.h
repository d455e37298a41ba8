// Where an action runs below the workspace directory, as the orchestration
// shows a stored action's place. Stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zq::executors {

// `current_dir` joined with `working_dir`; an absolute `working_dir` replaces
// `current_dir`. Starting an action checks containment itself.
std::filesystem::path join_working_dir(const std::filesystem::path& current_dir,
                                       const std::optional<std::string>& working_dir);

}  // namespace zq::executors
