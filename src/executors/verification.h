// Which build, test, lint and format checks a workspace's repositories call
// for, told to coding agents as an instruction text. Detection reads a fixed
// handful of marker, lock and manifest files on the caller's thread; it keeps
// no state, so concurrent calls are independent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::executors {

// One check: the command to run, the glob of files whose change calls for it
// and a short label.
struct VerificationCommand {
  std::string command;
  std::string changed_files;
  std::string check;
};

// The instruction text for the repositories named (directories below
// `workspace_root`), or nothing when the workspace or a repository has its
// own verification instructions in CLAUDE.md or AGENTS.md, or when nothing
// was detected. Names that would lead outside the workspace are skipped.
// Never fails: unreadable, non-UTF-8 or invalid files count as missing.
std::optional<std::string> detect_project_verification(const std::filesystem::path& workspace_root,
                                                       const std::vector<std::string>& repo_names);

}  // namespace zq::executors
