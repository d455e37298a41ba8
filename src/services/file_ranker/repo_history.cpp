/*
 * Answers two questions about a repository through libgit2: which commit HEAD resolves to, and
 * which files the newest commits changed. Both public functions start with open_exact, which runs
 * the library's one-time setup before the repository is opened. The statistics walk takes commits
 * one at a time, gives each commit's tree and its first parent's tree to changed_paths, and folds
 * the returned paths into one map entry per file. Handles are owned by the unique_ptr aliases
 * below and declared after the repository, so they are freed before it.
 */
#include "services/file_ranker/repo_history.h"

#include <git2.h>

#include <memory>
#include <vector>

#include "utils/text.h"

namespace zq::services::file_ranker {

namespace {

// The initialiser of a function-local static runs once even when several threads arrive together,
// and the latecomers wait for it, so no caller gets past this function before the extension option
// is set.
void init_libgit2() {
  static const bool done = [] {
    git_libgit2_init();
    // Repositories using per-worktree config fail to open without this.
    const char* extensions[] = {"worktreeconfig"};
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, 1);
    return true;
  }();
  (void)done;
}

// libgit2 keeps its last error per thread, so call this on the thread that failed and before
// another libgit2 call can replace the message. The text is copied because the library owns the
// original.
std::string last_error() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "unknown libgit2 error";
}

// The free function is a template argument, so the deleter stores nothing. unique_ptr does not
// call it for a null pointer, which lets an empty Tree stand for "no tree".
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Repo = std::unique_ptr<git_repository, Deleter<git_repository, git_repository_free>>;
using Commit = std::unique_ptr<git_commit, Deleter<git_commit, git_commit_free>>;
using Tree = std::unique_ptr<git_tree, Deleter<git_tree, git_tree_free>>;
using Revwalk = std::unique_ptr<git_revwalk, Deleter<git_revwalk, git_revwalk_free>>;
using Reference = std::unique_ptr<git_reference, Deleter<git_reference, git_reference_free>>;

std::expected<Repo, std::string> open_exact(const std::filesystem::path& path) {
  init_libgit2();
  git_repository* raw = nullptr;
  // NO_SEARCH keeps libgit2 from trying parent directories: a subdirectory of a work tree is an
  // error instead of opening the repository around it.
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return std::unexpected(last_error());
  return Repo(raw);
}

std::expected<Tree, int> subtree(git_repository* repo, const git_tree_entry* entry) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, repo, git_tree_entry_id(entry)) != 0) return std::unexpected(-1);
  return Tree(raw);
}

// Accepts null, so an entry missing on one side simply counts as not being a directory.
bool is_tree(const git_tree_entry* e) { return e && git_tree_entry_type(e) == GIT_OBJECT_TREE; }

// The paths of files that differ between two trees (either may be null), as a
// tree-to-tree diff without rename detection reports them. Subtrees with equal
// ids are skipped, so the cost follows the change, not the size of the tree.
bool changed_paths(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree, std::string& prefix,
                   std::vector<std::string>& out) {
  // Compares one directory name below the current prefix. Pass null for a side that is not a
  // directory, but never for both, since the name is read from one of them. The prefix is shared
  // by the whole recursion: "name/" is appended here and cut off again at mark. The early false
  // returns skip the cut, which has no effect because false ends the entire comparison.
  const auto descend = [&](const git_tree_entry* old_entry, const git_tree_entry* new_entry) {
    const std::size_t mark = prefix.size();
    prefix.append(git_tree_entry_name(new_entry ? new_entry : old_entry)).push_back('/');
    Tree old_sub, new_sub;
    if (is_tree(old_entry)) {
      auto t = subtree(repo, old_entry);
      if (!t) return false;
      old_sub = std::move(*t);
    }
    if (is_tree(new_entry)) {
      auto t = subtree(repo, new_entry);
      if (!t) return false;
      new_sub = std::move(*t);
    }
    const bool ok = changed_paths(repo, old_sub.get(), new_sub.get(), prefix, out);
    prefix.resize(mark);
    return ok;
  };
  const std::size_t new_count = new_tree ? git_tree_entrycount(new_tree) : 0;
  for (std::size_t i = 0; i < new_count; ++i) {
    const git_tree_entry* e = git_tree_entry_byindex(new_tree, i);
    const git_tree_entry* o = old_tree ? git_tree_entry_byname(old_tree, git_tree_entry_name(e)) : nullptr;
    // The mode is compared too because a permission change leaves the blob id as it was. For
    // directories, equal ids mean equal contents all the way down.
    if (o && git_oid_equal(git_tree_entry_id(o), git_tree_entry_id(e)) &&
        git_tree_entry_filemode(o) == git_tree_entry_filemode(e))
      continue;
    // A directory is never listed itself, only the files in it. When a file "swap" becomes a
    // directory holding "inner.txt", this line adds "swap" for the lost file, and the descent with
    // a null old side adds "swap/inner.txt". The reverse change adds the new file, then the files
    // that were below the old directory.
    if (!is_tree(e) || (o && !is_tree(o))) out.push_back(prefix + git_tree_entry_name(e));
    if (is_tree(e) || is_tree(o)) {
      if (!descend(is_tree(o) ? o : nullptr, is_tree(e) ? e : nullptr)) return false;
    }
  }
  const std::size_t old_count = old_tree ? git_tree_entrycount(old_tree) : 0;
  for (std::size_t i = 0; i < old_count; ++i) {
    const git_tree_entry* o = git_tree_entry_byindex(old_tree, i);
    // Names present on both sides were settled by the first loop, so only deletions remain. A
    // deleted directory is descended with a null new side, which lists each file it held.
    if (new_tree && git_tree_entry_byname(new_tree, git_tree_entry_name(o))) continue;
    if (!is_tree(o)) out.push_back(prefix + git_tree_entry_name(o));
    else if (!descend(o, nullptr)) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> read_head_commit(const std::filesystem::path& repo_path) {
  auto repo = open_exact(repo_path);
  if (!repo) return std::unexpected(repo.error());
  // Tested before HEAD is resolved, because resolving also fails for a repository without commits
  // and would give libgit2's text instead of this message.
  if (git_repository_head_unborn(repo->get()) == 1)
    return std::unexpected("Repository has unborn branch (HEAD points to non-existent ref): " +
                           utils::utf8_lossy(repo_path.native()));
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo->get()) != 0) return std::unexpected(last_error());
  Reference head(raw);
  const git_oid* oid = git_reference_target(head.get());
  if (!oid) return std::unexpected(std::string("Invalid repository: Repository HEAD has no target commit"));
  // The extra byte holds the terminating NUL that git_oid_tostr writes.
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, oid);
  return std::string(hex);
}

std::expected<FileStats, std::string> collect_recent_file_stats(const std::filesystem::path& repo_path,
                                                                std::size_t limit) {
  auto repo = open_exact(repo_path);
  if (!repo) return std::unexpected(repo.error());
  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, repo->get()) != 0) return std::unexpected(last_error());
  Revwalk walk(raw_walk);
  // Pushing HEAD fails when there is no commit yet, so such a repository yields an error and not
  // an empty map.
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) != 0 || git_revwalk_push_head(walk.get()) != 0)
    return std::unexpected(last_error());

  FileStats stats;
  git_oid oid;
  // The limit is tested first, so a limit of 0 reads no commit at all.
  for (std::uint64_t index = 0; index < limit && git_revwalk_next(&oid, walk.get()) == 0; ++index) {
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo->get(), &oid) != 0) return std::unexpected(last_error());
    Commit commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit.get()) != 0) return std::unexpected(last_error());
    Tree tree(raw_tree);
    Tree parent_tree;
    if (git_commit_parentcount(commit.get()) > 0) {
      git_commit* raw_parent = nullptr;
      if (git_commit_parent(&raw_parent, commit.get(), 0) != 0) return std::unexpected(last_error());
      Commit parent(raw_parent);
      git_tree* raw_parent_tree = nullptr;
      if (git_commit_tree(&raw_parent_tree, parent.get()) != 0) return std::unexpected(last_error());
      parent_tree.reset(raw_parent_tree);
    }
    std::vector<std::string> changed;
    std::string prefix;
    if (!changed_paths(repo->get(), parent_tree.get(), tree.get(), prefix, changed)) return std::unexpected(last_error());

    const auto when = utils::Timestamp(std::chrono::seconds(git_commit_time(commit.get())));
    for (auto& path : changed) {
      // A new entry starts with a count of 0 because the increment below runs for new and known
      // files alike. The index only grows during the walk, so the commit that creates an entry is
      // also the newest one that changed the file.
      auto [it, inserted] = stats.try_emplace(utils::utf8_lossy(path), FileStat{index, when, 0});
      it->second.commit_count += 1;
      if (index < it->second.last_index) {
        it->second.last_index = index;
        it->second.last_time = when;
      }
    }
  }
  return stats;
}

}  // namespace zq::services::file_ranker
