#include "services/file_ranker/repo_history.h"

#include <git2.h>

#include <memory>

#include "utils/text.h"

namespace zq::services::file_ranker {

namespace {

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

std::string last_error() {
  const git_error* e = git_error_last();
  return e && e->message ? e->message : "unknown libgit2 error";
}

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Repo = std::unique_ptr<git_repository, Deleter<git_repository, git_repository_free>>;
using Commit = std::unique_ptr<git_commit, Deleter<git_commit, git_commit_free>>;
using Tree = std::unique_ptr<git_tree, Deleter<git_tree, git_tree_free>>;
using Diff = std::unique_ptr<git_diff, Deleter<git_diff, git_diff_free>>;
using Revwalk = std::unique_ptr<git_revwalk, Deleter<git_revwalk, git_revwalk_free>>;
using Reference = std::unique_ptr<git_reference, Deleter<git_reference, git_reference_free>>;

std::expected<Repo, std::string> open_exact(const std::filesystem::path& path) {
  init_libgit2();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
    return std::unexpected(last_error());
  return Repo(raw);
}

}  // namespace

std::expected<std::string, std::string> read_head_commit(const std::filesystem::path& repo_path) {
  auto repo = open_exact(repo_path);
  if (!repo) return std::unexpected(repo.error());
  if (git_repository_head_unborn(repo->get()) == 1)
    return std::unexpected("Repository has unborn branch (HEAD points to non-existent ref): " +
                           utils::utf8_lossy(repo_path.native()));
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo->get()) != 0) return std::unexpected(last_error());
  Reference head(raw);
  const git_oid* oid = git_reference_target(head.get());
  if (!oid) return std::unexpected(std::string("Invalid repository: Repository HEAD has no target commit"));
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
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) != 0 || git_revwalk_push_head(walk.get()) != 0)
    return std::unexpected(last_error());

  FileStats stats;
  git_oid oid;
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
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, repo->get(), parent_tree.get(), tree.get(), nullptr) != 0)
      return std::unexpected(last_error());
    Diff diff(raw_diff);

    const auto when = utils::Timestamp(std::chrono::seconds(git_commit_time(commit.get())));
    for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
      const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
      const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
      if (!path) continue;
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
