// The records of the folder pickers: one directory member, a directory
// listing, the result of a repository search, and the service's error.
// Plain values.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::filesystem {

struct DirectoryEntry {
  std::string name;
  std::string path;  // the listed directory joined with the name
  bool is_directory = false;
  bool is_git_repo = false;  // a directory holding a ".git" member
  // Seconds since the directory was last modified; filled by the repository search only.
  std::optional<std::uint64_t> last_modified;
  bool operator==(const DirectoryEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(DirectoryEntry, (), (name, path, is_directory, is_git_repo, last_modified))

struct DirectoryListResponse {
  std::vector<DirectoryEntry> entries;
  std::string current_path;
};
BOOST_DESCRIBE_STRUCT(DirectoryListResponse, (), (entries, current_path))

struct GitReposResponse {
  std::vector<DirectoryEntry> repos;
  bool timed_out = false;  // the search was abandoned at its hard time limit
};
BOOST_DESCRIBE_STRUCT(GitReposResponse, (), (repos, timed_out))

struct FilesystemError {
  enum class Kind { DirectoryDoesNotExist, PathIsNotDirectory, Io };
  Kind kind = Kind::Io;
  std::string io_message;  // Io: the I/O error's text

  // "Directory does not exist", "Path is not a directory" or
  // "Failed to read directory: <io_message>".
  std::string to_string() const;
};

}  // namespace zq::services::filesystem
