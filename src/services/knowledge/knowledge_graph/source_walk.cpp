/*
 * Lists a repository's source files and subdirectories, following symbolic links as long as their
 * targets stay inside the root. SourceWalker runs one walker per start directory; a link to a
 * directory starts another walk, and a shared set of canonical paths keeps a directory from being
 * walked twice. Containment is judged on canonical paths, while results are named by the path they
 * were reached through.
 */
#include "services/knowledge/knowledge_graph/source_walk.h"

#include <set>
#include <system_error>

#include "services/files/walker/walker.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph {

namespace fs = std::filesystem;

namespace {

// Canonical paths need an existing target, so a missing path or a dangling link gives no value;
// the error code form avoids an exception.
std::optional<fs::path> source_walk_canonical(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Both paths must be canonical already: a raw path through a link can look inside the root while
// its target lies elsewhere.
bool source_walk_inside(const fs::path& canonical, const fs::path& canonical_root) {
  return utils::strip_path_prefix(canonical, canonical_root).has_value();
}

// Turns off hidden-file and ignore-file skipping, leaving the choice to the caller's rules.
walker::WalkOptions source_walk_plain_options() {
  walker::WalkOptions options;
  options.skip_hidden = false;
  options.git_ignore = false;
  options.dot_ignore = false;
  return options;
}

// Holds references to repo_root and the rules, so both must outlive it. walk and follow call each
// other for linked directories.
class SourceWalker {
 public:
  SourceWalker(const fs::path& repo_root, fs::path canonical_root, const SourceWalk& rules)
      : repo_root_(repo_root), canonical_root_(std::move(canonical_root)), rules_(rules) {}

  void walk(const fs::path& dir) {
    auto canonical = source_walk_canonical(dir);
    if (!canonical || !source_walk_inside(*canonical, canonical_root_)) return;
    // Marked before its entries are read, so a link back to this directory or to a parent being
    // walked ends here instead of looping.
    if (!visited_.insert(*canonical).second) return;
    auto options = source_walk_plain_options();
    // Below a walk's start nothing is a link, so a directory's canonical path
    // is the start's joined with its relative path.
    options.filter = [&](const walker::WalkEntry& e) {
      if (!e.is_dir()) return true;
      // Comes before the insert: a directory skipped by name stays unmarked and can still be
      // reached through a link with another name.
      if (rules_.skip_dir && rules_.skip_dir(e.name)) return false;
      return visited_.insert(*canonical / e.relative).second;
    };
    walker::Walker walker({dir}, std::move(options));
    for (;;) {
      auto item = walker.next();
      if (!item) break;
      // Skips entries that failed to read, and depth 0, which is the start directory itself.
      if (!*item || (*item)->depth == 0) continue;
      const auto& entry = **item;
      if (entry.kind == walker::EntryKind::file) {
        keep(entry);
      } else if (entry.kind == walker::EntryKind::symlink) {
        follow(entry);
      }
    }
  }

  std::vector<std::string> take() { return std::move(files_); }

 private:
  void keep(const walker::WalkEntry& entry) {
    // Without a keep_file rule nothing is kept, whereas without skip_dir nothing is skipped.
    if (rules_.keep_file && rules_.keep_file(entry.name)) files_.push_back(relative_to_root(repo_root_, entry.path));
  }

  void follow(const walker::WalkEntry& entry) {
    std::error_code ec;
    // Unlike the walker's entry kind, this looks through the link at its target.
    auto status = fs::status(entry.path, ec);
    if (ec) return;
    if (fs::is_directory(status)) {
      if (rules_.skip_dir && rules_.skip_dir(entry.name)) return;
      walk(entry.path);
    } else if (fs::is_regular_file(status)) {
      auto canonical = source_walk_canonical(entry.path);
      // Files are not entered in visited_, so a file and a link to it are both listed, each under
      // its own path.
      if (canonical && source_walk_inside(*canonical, canonical_root_)) keep(entry);
    }
  }

  const fs::path& repo_root_;
  fs::path canonical_root_;
  const SourceWalk& rules_;
  std::set<fs::path> visited_;  // canonical directories walked so far
  std::vector<std::string> files_;
};

}  // namespace

// Gives an empty list when the root cannot be resolved or dir lies outside it.
std::vector<std::string> walk_source_files(const fs::path& repo_root, const fs::path& dir, const SourceWalk& rules) {
  auto canonical_root = source_walk_canonical(repo_root);
  if (!canonical_root) return {};
  SourceWalker walker(repo_root, *canonical_root, rules);
  walker.walk(dir);
  return walker.take();
}

bool is_directory_inside(const fs::path& repo_root, const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  auto canonical_root = source_walk_canonical(repo_root);
  auto canonical = source_walk_canonical(path);
  return canonical_root && canonical && source_walk_inside(*canonical, *canonical_root);
}

std::vector<std::string> list_subdirectories(const fs::path& repo_root, const fs::path& dir) {
  auto options = source_walk_plain_options();
  options.max_depth = 1;
  walker::Walker walker({dir}, std::move(options));
  std::vector<std::string> names;
  for (;;) {
    auto item = walker.next();
    if (!item) break;
    if (!*item || (*item)->depth != 1) continue;
    const auto& entry = **item;
    // A link counts if it leads to a directory inside the root; links to files fail that check.
    if (entry.is_dir() || (entry.kind == walker::EntryKind::symlink && is_directory_inside(repo_root, entry.path)))
      names.push_back(entry.name);
  }
  return names;
}

// Compares the paths as given, without resolving links. A path not below repo_root comes back
// whole.
std::string relative_to_root(const fs::path& repo_root, const fs::path& path) {
  auto rest = utils::strip_path_prefix(path, repo_root);
  return utils::utf8_lossy(rest ? rest->generic_string() : path.generic_string());
}

}  // namespace zq::services::knowledge_graph
