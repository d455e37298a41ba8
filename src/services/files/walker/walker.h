// A recursive directory walk that honours ignore files as git does: ".ignore"
// files unless switched off, and inside a git repository also ".gitignore" files, the
// repository's info/exclude and the user's global excludes file; ignore files
// of the directories above a root count too. Entries come depth first, each
// directory's members in byte order of their names; symbolic links below a
// root are reported, never followed. A Walker belongs to one thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::walker {

enum class EntryKind { directory, file, symlink, other };

struct WalkEntry {
  std::filesystem::path path;  // the root joined with `relative`
  std::string relative;        // "/"-separated, relative to its root; empty for a root
  std::string name;            // the final component, as bytes
  std::size_t depth = 0;       // 0 for a root
  EntryKind kind = EntryKind::other;  // of the entry itself; a root's link is followed
  bool is_dir() const { return kind == EntryKind::directory; }
};

struct WalkError {
  std::filesystem::path path;
  std::string message;  // "path: reason"
  int os_error = 0;      // the errno behind it
};

using WalkItem = std::expected<WalkEntry, WalkError>;

struct WalkOptions {
  bool skip_hidden = true;  // names starting with "."
  bool git_ignore = true;   // ".gitignore", info/exclude and the global excludes file
  bool dot_ignore = true;   // ".ignore" files
  std::optional<std::size_t> max_depth{};
  // Asked about every entry below a root that the rules above let through,
  // before it is yielded or entered; false drops it with everything beneath.
  std::function<bool(const WalkEntry&)> filter{};
};

class Walker {
 public:
  Walker(std::vector<std::filesystem::path> roots, WalkOptions options);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // The next entry or error; nothing once every root is done.
  std::optional<WalkItem> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zq::services::walker
