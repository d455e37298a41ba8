// The walks of module and endpoint discovery: the files below one directory
// of a repository, depth first, each directory's entries in byte order of
// their names, as paths relative to the repository root. Symbolic links are
// followed only to targets whose canonical path lies inside the repository
// and, for directories, has not been walked already in the same walk; other
// links are passed over, so a cloned repository can neither loop a walk nor
// lead it elsewhere on the machine. Reads the file system; keeps no state.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::knowledge_graph {

struct SourceWalk {
  // A subdirectory (by name) that is not entered.
  std::function<bool(std::string_view name)> skip_dir;
  // A file (by name) that is kept.
  std::function<bool(std::string_view name)> keep_file;
};

// Nothing when `dir` is missing, unreadable or (after links) outside `repo_root`.
std::vector<std::string> walk_source_files(const std::filesystem::path& repo_root, const std::filesystem::path& dir,
                                           const SourceWalk& rules);

// Whether `path` is a directory whose canonical path lies inside the canonical
// `repo_root` (the root itself included).
bool is_directory_inside(const std::filesystem::path& repo_root, const std::filesystem::path& path);

// The subdirectories of `dir` by name in byte order, those reached through a
// link only when they pass `is_directory_inside`.
std::vector<std::string> list_subdirectories(const std::filesystem::path& repo_root, const std::filesystem::path& dir);

// `path` relative to `repo_root` (lossy UTF-8, "/"-separated), or the whole
// path when it is not below the root.
std::string relative_to_root(const std::filesystem::path& repo_root, const std::filesystem::path& path);

}  // namespace zq::services::knowledge_graph
