/*
 * Decides whether a path in a watched tree matters. build_gitignore_set walks the tree, joins the
 * ignore files into a single pattern text and parses it into a GitignoreMatcher; should_watch_path
 * makes a path relative to the root, rejects skipped parent directories and asks the matcher about
 * the rest. The root has to be canonical, because paths are canonicalized before they are compared
 * with it.
 */
#include "services/files/filesystem_watcher/watch_filter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "services/files/filesystem_watcher/path_prefix.h"
#include "services/files/walker/walker.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

bool is_always_skipped_dir(std::string_view name) {
  return std::find(ALWAYS_SKIP_DIRS.begin(), ALWAYS_SKIP_DIRS.end(), name) != ALWAYS_SKIP_DIRS.end();
}

fs::path canonicalize_or_keep(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

bool GitignoreMatcher::is_ignored(std::string_view rel, bool is_dir) const {
  using Match = walker::IgnoreRules::Match;
  Match m = rules_.matched(rel, is_dir);
  // With "gen/a.txt" and the pattern "gen/", the file itself matches nothing, so "gen" is tried as
  // a directory and decides. Any match ends the loop, not just ignore; slash > 0 keeps slash - 1
  // from wrapping.
  for (auto slash = rel.rfind('/'); m == Match::none && slash != std::string_view::npos && slash > 0;
       slash = rel.rfind('/', slash - 1)) {
    m = rules_.matched(rel.substr(0, slash), true);
  }
  return m == Match::ignore;
}

namespace {

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  // An empty file sets the fail bit on buf, not on in, so it still gives an empty string.
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buf.str();
}

}  // namespace

std::expected<GitignoreMatcher, FilesystemWatcherError> build_gitignore_set(const fs::path& root) {
  std::string patterns;
  const auto add_lines = [&](const fs::path& file) {
    if (auto text = read_file(file)) {
      patterns += *text;
      // Keeps the last pattern of a file without a final newline from merging with the next file's
      // first.
      patterns += '\n';
    }
  };
  walker::WalkOptions options;
  options.skip_hidden = false;
  options.filter = [](const walker::WalkEntry& e) {
    return e.is_dir() ? !is_always_skipped_dir(e.name) : e.name == ".gitignore";
  };
  walker::Walker walk({root}, std::move(options));
  for (;;) {
    auto item = walk.next();
    if (!item) break;
    if (!*item) {
      // An unreadable directory is left out with a warning; any other walk error gives up the
      // whole matcher.
      if (item->error().os_error == EACCES) {
        spdlog::warn("Permission denied reading path: {}", item->error().message);
        continue;
      }
      return std::unexpected(FilesystemWatcherError{FilesystemWatcherError::Kind::Ignore, item->error().message});
    }
    if (!(*item)->is_dir() && (*item)->depth > 0) add_lines((*item)->path);
  }
  // A linked worktree's ".git" is a file, so it has no exclude file here.
  if (const fs::path exclude = root / ".git" / "info" / "exclude"; fs::is_regular_file(exclude)) add_lines(exclude);
  return GitignoreMatcher(root, walker::IgnoreRules::parse(patterns));
}

bool should_watch_path(const fs::path& path, const GitignoreMatcher& matcher, const fs::path& root) {
  const fs::path p = canonicalize_or_keep(path);
  const auto rel = relative_below(p, root);
  if (!rel) return true;
  if (rel->empty()) return true;  // the root itself
  // Only the parents are tested against the skipped names, so node_modules itself still counts
  // while node_modules/a.js does not.
  const fs::path parent = rel->parent_path();
  for (const auto& component : parent)
    if (is_always_skipped_dir(component.string())) return false;
  std::error_code ec;
  const auto status = fs::status(p, ec);
  const bool is_dir = ec || status.type() == fs::file_type::not_found ? !rel->has_extension()
                                                                      : fs::is_directory(status);
  return !matcher.is_ignored(rel->generic_string(), is_dir);
}

}  // namespace zq::services::filesystem_watcher
