// Reading a file of a working tree for a diff without ever leaving the tree:
// every component is opened relative to the tree with O_NOFOLLOW, and a
// symbolic link yields its link text (what git stores), never its target.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::git {

// The size of the entry at `rel` below `root` (a link's own size), or an error text.
std::expected<std::uint64_t, std::string> workdir_entry_size(const std::filesystem::path& root, std::string_view rel);

// The bytes of the file at `rel` below `root`, or the text of the link there.
// Fails for paths with "..", absolute paths and paths through symbolic links.
std::expected<std::string, std::string> read_workdir_entry(const std::filesystem::path& root, std::string_view rel);

}  // namespace zq::git
