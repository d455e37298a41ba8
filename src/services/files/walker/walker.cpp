/*
 * Walks directory trees lazily, one entry per call, with an explicit stack in place of recursion.
 * Each root first gets a level of ignore rules for each ancestor directory; entering a directory
 * then pushes one frame (its sorted members) and one level (its rules) together. A member passes
 * the hidden check, the ignore rules and the filter, in that order, before it is yielded. A
 * directory is yielded first and opened only on the following call, so an error opening it arrives
 * after its own entry.
 */
#include "services/files/walker/walker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <system_error>
#include <utility>

#include "services/files/walker/global_excludes.h"
#include "services/files/walker/ignore_rules.h"

namespace zq::services::walker {

namespace fs = std::filesystem;

namespace {

WalkError walk_error(const fs::path& path, int err) {
  return WalkError{path, path.string() + ": " + std::error_code(err, std::system_category()).message(), err};
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

// Some filesystems do not report a type with the name; the empty result tells next() to fall back
// to lstat().
std::optional<EntryKind> kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::directory;
    case DT_REG: return EntryKind::file;
    case DT_LNK: return EntryKind::symlink;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryKind::other;
  }
}

// The info/exclude file of the repository whose work tree is `dir`: in its
// ".git" directory, or for a linked worktree (".git" is a file naming the
// git directory) in the common directory the worktree shares.
std::optional<fs::path> exclude_file_of(const fs::path& dir) {
  const fs::path dot_git = dir / ".git";
  std::error_code ec;
  const auto st = fs::status(dot_git, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(st)) return dot_git / "info" / "exclude";
  std::ifstream in(dot_git);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("gitdir:")) return std::nullopt;
  auto gitdir_text = line.substr(7);
  // With nothing but blanks the search gives npos, and the erase then clears the whole text.
  gitdir_text.erase(0, gitdir_text.find_first_not_of(" \t"));
  while (!gitdir_text.empty() && (gitdir_text.back() == '\r' || gitdir_text.back() == ' ')) gitdir_text.pop_back();
  fs::path gitdir = fs::path(gitdir_text).is_absolute() ? fs::path(gitdir_text) : dir / gitdir_text;
  // For a gitdir "/r/.git/worktrees/w" whose "commondir" holds "../..", the result leads to
  // "/r/.git/info/exclude". Without that file the git directory itself is used.
  std::ifstream common(gitdir / "commondir");
  if (std::string rel; std::getline(common, rel) && !rel.empty()) {
    const fs::path c(rel);
    gitdir = c.is_absolute() ? c : gitdir / c;
  }
  return gitdir / "info" / "exclude";
}

// Uses lstat() so that the mere presence of the name counts, whether it is a directory, a
// worktree's file or a dangling link.
bool has_dot_git(const fs::path& dir) {
  struct stat st{};
  return ::lstat((dir / ".git").c_str(), &st) == 0;
}

// Two overloads let one comparator take a member and a bare name in either order, as the binary
// search compares both ways.
std::string_view key(const std::pair<std::string, unsigned char>& member) { return member.first; }
std::string_view key(std::string_view name) { return name; }

}  // namespace

struct Walker::Impl {
  // One directory on the way from "/" down to the entries being listed.
  struct Level {
    std::string abs;  // absolute path text; "" stands for "/"
    std::optional<IgnoreRules> dot_ignore;
    std::optional<IgnoreRules> git_ignore;
    std::optional<IgnoreRules> exclude;  // info/exclude, on a repository's root level
    bool repo_root = false;
    bool in_repo = false;  // this level or one above is a repository root
  };
  // A directory being listed; each frame owns the last level pushed before the
  // next frame, and the two are popped together.
  struct Frame {
    fs::path path;
    std::string relative;
    std::size_t depth = 0;
    std::vector<std::pair<std::string, unsigned char>> members;  // name, dirent type
    std::size_t next = 0;
  };

  std::deque<fs::path> roots;
  WalkOptions options;
  std::optional<IgnoreRules> global;
  std::vector<Level> levels;  // the current root's ancestors, then one per frame
  std::vector<Frame> frames;
  // The directory just yielded and its absolute path text, entered on the next call.
  std::optional<std::pair<WalkEntry, std::string>> to_enter;

  // `listed`: the directory's members when already read, so that absent
  // ignore files cost no open().
  Level make_level(std::string abs, const fs::path& dir, bool repo_root, bool in_repo_above,
                   const std::vector<std::pair<std::string, unsigned char>>* listed = nullptr) {
    // With no listing the answer is yes and the file is simply tried. A listing must already be
    // sorted by name, or the binary search could miss an ignore file.
    const auto present = [&](std::string_view name) {
      return !listed || std::binary_search(listed->begin(), listed->end(), name,
                                           [](const auto& a, const auto& b) { return key(a) < key(b); });
    };
    Level level;
    level.abs = std::move(abs);
    level.repo_root = repo_root;
    level.in_repo = repo_root || in_repo_above;
    if (options.dot_ignore && present(".ignore")) level.dot_ignore = IgnoreRules::from_file(dir / ".ignore");
    if (options.git_ignore && level.in_repo) {
      if (present(".gitignore")) level.git_ignore = IgnoreRules::from_file(dir / ".gitignore");
      if (repo_root)
        if (auto file = exclude_file_of(dir)) level.exclude = IgnoreRules::from_file(*file);
    }
    return level;
  }

  // The levels above a root: ".ignore" files of every ancestor, git's files
  // only from the enclosing repository's root down.
  void push_ancestor_levels(const fs::path& abs_root) {
    std::vector<fs::path> chain;
    for (fs::path p = abs_root.parent_path();; p = p.parent_path()) {
      chain.push_back(p);
      if (p == p.root_path()) break;
    }
    std::reverse(chain.begin(), chain.end());  // "/" first
    std::optional<std::size_t> repo_at;
    // A root that is itself a repository cuts off git's rules from above, so no enclosing one is
    // sought; enter() marks the root's own level.
    if (!has_dot_git(abs_root))
      for (std::size_t i = chain.size(); i-- > 0;)
        if (has_dot_git(chain[i])) {
          repo_at = i;
          break;
        }
    // For the root "/r/a/b" with "/r/.git", the chain is "/", "/r", "/r/a" and repo_at is 1: "/"
    // gets no git rules, "/r" is the repository root, and "/r/a" lies inside it. An empty repo_at
    // equals no index.
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::string abs = chain[i] == chain[i].root_path() ? std::string() : chain[i].string();
      const bool in_repo_above = repo_at && i > *repo_at;
      levels.push_back(make_level(std::move(abs), chain[i], repo_at == i, in_repo_above));
    }
  }

  // The first rule set with an opinion decides, and a whitelist match ends the search as firmly as
  // an ignore. ".ignore" files come first, from the nearest directory up to "/", then ".gitignore"
  // files up to the repository root, then info/exclude, then the global file.
  bool ignored(const std::string& abs, bool is_dir) const {
    // Skips the level's path and the slash after it: "/r/src/a.txt" seen from "/r" starts at 3,
    // giving "src/a.txt". The empty text for "/" makes this work there too.
    const auto rel_to = [&](const Level& l) { return std::string_view(abs).substr(l.abs.size() + 1); };
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
      if (it->dot_ignore)
        if (auto m = it->dot_ignore->matched(rel_to(*it), is_dir); m != IgnoreRules::Match::none)
          return m == IgnoreRules::Match::ignore;
    if (!options.git_ignore || levels.empty() || !levels.back().in_repo) return false;
    const Level* repo = nullptr;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      if (it->git_ignore)
        if (auto m = it->git_ignore->matched(rel_to(*it), is_dir); m != IgnoreRules::Match::none)
          return m == IgnoreRules::Match::ignore;
      // Stopping here keeps an outer repository's ".gitignore" files from reaching into a nested
      // one.
      if (it->repo_root) {
        repo = &*it;
        break;
      }
    }
    if (!repo) return false;
    for (const auto* rules : {&repo->exclude, &global})
      if (*rules)
        if (auto m = (*rules)->matched(rel_to(*repo), is_dir); m != IgnoreRules::Match::none)
          return m == IgnoreRules::Match::ignore;
    return false;
  }

  // Lists the directory and pushes its frame and level; an error when it cannot be read.
  std::optional<WalkError> enter(const WalkEntry& dir, std::string abs) {
    DIR* d = ::opendir(dir.path.c_str());
    if (!d) return walk_error(dir.path, errno);
    Frame frame{dir.path, dir.relative, dir.depth, {}, 0};
    // readdir() returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart. It is saved before closedir(), which may change it.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") frame.members.emplace_back(std::string(name), e->d_type);
    }
    const int read_errno = errno;
    ::closedir(d);
    if (read_errno != 0) return walk_error(dir.path, read_errno);
    // Gives the promised byte order and is also what the lookup in make_level() relies on.
    std::sort(frame.members.begin(), frame.members.end());
    const bool repo_root = std::any_of(frame.members.begin(), frame.members.end(),
                                       [](const auto& m) { return m.first == ".git"; });
    const bool in_repo_above = !levels.empty() && levels.back().in_repo;
    // The level must be built before the frame is moved away, because it reads the frame's member
    // list.
    levels.push_back(make_level(std::move(abs), dir.path, repo_root, in_repo_above, &frame.members));
    frames.push_back(std::move(frame));
    return std::nullopt;
  }

  std::optional<WalkItem> start_root(const fs::path& root) {
    levels.clear();
    frames.clear();
    std::error_code ec;
    // A root of "." becomes "/cwd/" after normalising; the trailing slash leaves no filename, so
    // the parent path "/cwd" is taken. Links are not resolved, so the ancestors are those of the
    // path as written.
    fs::path abs_root = fs::absolute(root, ec).lexically_normal();
    if (!abs_root.has_filename() && abs_root != abs_root.root_path()) abs_root = abs_root.parent_path();
    const bool is_fs_root = abs_root == abs_root.root_path();
    if (!is_fs_root) push_ancestor_levels(abs_root);

    struct stat st{};
    // Follows a link given as a root, unlike the lstat() used for members. The root is yielded
    // without asking the ignore rules, the hidden check or the filter.
    if (::stat(root.c_str(), &st) != 0) return std::unexpected(walk_error(root, errno));
    WalkEntry entry{root, {}, root.filename().string(), 0, kind_of_mode(st.st_mode)};
    if (entry.is_dir() && (!options.max_depth || *options.max_depth > 0))
      to_enter.emplace(entry, is_fs_root ? std::string() : abs_root.string());
    return entry;
  }

  std::optional<WalkItem> next() {
    if (to_enter) {
      // Moved out before the reset, since enter() needs both values after the slot is emptied.
      auto [dir, abs] = std::move(*to_enter);
      to_enter.reset();
      if (auto err = enter(dir, std::move(abs))) return std::unexpected(std::move(*err));
    }
    for (;;) {
      if (frames.empty()) {
        if (roots.empty()) return std::nullopt;
        const fs::path root = std::move(roots.front());
        roots.pop_front();
        return start_root(root);
      }
      Frame& frame = frames.back();
      // The frame and its level go together; popping only one would check later siblings against
      // the wrong directory's rules.
      if (frame.next == frame.members.size()) {
        frames.pop_back();
        levels.pop_back();
        continue;
      }
      // The index advances before any check, so a skipped or failing member is not visited again.
      auto& [name, type] = frame.members[frame.next++];
      if (options.skip_hidden && name.front() == '.') continue;

      WalkEntry entry;
      entry.path = frame.path / name;
      entry.relative = frame.relative.empty() ? name : frame.relative + "/" + name;
      entry.name = name;
      entry.depth = frame.depth + 1;
      if (auto kind = kind_of_dirent(type)) {
        entry.kind = *kind;
      } else {
        struct stat st{};
        if (::lstat(entry.path.c_str(), &st) != 0)
          return std::unexpected(walk_error(entry.path, errno));
        entry.kind = kind_of_mode(st.st_mode);
      }
      std::string abs = levels.back().abs + "/" + name;
      // A dropped directory is never queued, so a whitelist pattern for something beneath it has
      // no effect.
      if (ignored(abs, entry.is_dir())) continue;
      if (options.filter && !options.filter(entry)) continue;
      // With max_depth 1 the root's members are yielded, but a directory among them has depth 1
      // and is not entered.
      if (entry.is_dir() && (!options.max_depth || entry.depth < *options.max_depth))
        to_enter.emplace(entry, std::move(abs));
      return entry;
    }
  }
};

Walker::Walker(std::vector<fs::path> roots, WalkOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->roots.assign(roots.begin(), roots.end());
  impl_->options = std::move(options);
  // The global file is read once here and shared by all roots.
  if (impl_->options.git_ignore)
    if (auto file = global_excludes_file()) impl_->global = IgnoreRules::from_file(*file);
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
Walker::~Walker() = default;

std::optional<WalkItem> Walker::next() { return impl_->next(); }

}  // namespace zq::services::walker
