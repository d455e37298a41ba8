// New repositories, commits through the command line with a guaranteed
// identity, resets of a worktree, per-file statistics of recent history and
// the files changed between two commits.
#include <spdlog/spdlog.h>

#include <array>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "git/service/tree_changes.h"
#include "git/validation.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;

namespace {

// Repositories whose commit identity was ensured in this process. The mutex is
// held only to look up or insert a key, never across git or libgit2 calls.
std::mutex g_identity_mutex;
// Created on first use. The set has no lock of its own, so hold g_identity_mutex for as long as
// the returned reference is used.
std::set<std::string>& ensured_repositories() {
  static std::set<std::string> set;
  return set;
}

// Writes an empty tree, a commit without parents on main, and then HEAD. libgit2 refuses a
// parentless commit on a branch that already exists, so this fails for a repository whose main has
// commits.
detail::Result<void> create_initial_commit(git_repository* repo) {
  auto sig = detail::signature_or_default(repo);
  if (!sig) return std::unexpected(std::move(sig.error()));
  git_treebuilder* raw_builder = nullptr;
  // Without a source tree the builder starts empty, so the commit holds no files.
  if (int rc = git_treebuilder_new(&raw_builder, repo, nullptr); rc < 0) return std::unexpected(git_error(rc));
  git2::TreeBuilder builder(raw_builder);
  git_oid tree_id;
  if (int rc = git_treebuilder_write(&tree_id, builder.get()); rc < 0) return std::unexpected(git_error(rc));
  git_tree* raw_tree = nullptr;
  if (int rc = git_tree_lookup(&raw_tree, repo, &tree_id); rc < 0) return std::unexpected(git_error(rc));
  git2::Tree tree(raw_tree);
  git_oid commit_id;
  if (int rc = git_commit_create(&commit_id, repo, "refs/heads/main", sig->get(), sig->get(), nullptr,
                                 "Initial commit", tree.get(), 0, nullptr);
      rc < 0)
    return std::unexpected(git_error(rc));
  if (int rc = git_repository_set_head(repo, "refs/heads/main"); rc < 0) return std::unexpected(git_error(rc));
  return {};
}

// A null entry, meaning the name is missing on that side, counts as no tree.
bool is_tree(const git_tree_entry* e) { return e && git_tree_entry_type(e) == GIT_OBJECT_TREE; }

// The files that differ between two trees (either may be null), as a
// tree-to-tree diff without rename detection lists them. Subtrees with equal
// ids are skipped, so the cost follows the change rather than the size of the
// tree (a whole-tree diff of a 100,000-file repository takes tens of ms per
// commit). Returns libgit2's code of a failed lookup.
int changed_paths(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree, std::string& prefix,
                  std::vector<std::string>& out) {
  // Either entry may be null. Its tree then stays null too, and the recursion lists the files of
  // the other side as added or removed.
  const auto descend = [&](const git_tree_entry* old_entry, const git_tree_entry* new_entry) {
    git2::Tree old_sub, new_sub;
    for (auto [entry, sub] : {std::pair{old_entry, &old_sub}, std::pair{new_entry, &new_sub}}) {
      if (!entry) continue;
      git_tree* raw = nullptr;
      if (int rc = git_tree_lookup(&raw, repo, git_tree_entry_id(entry)); rc < 0) return rc;
      sub->reset(raw);
    }
    // The recursion shares one prefix buffer. Inside "src/" the entry "git" makes it "src/git/",
    // and cutting it back to the mark restores "src/" for the next sibling.
    const std::size_t mark = prefix.size();
    prefix.append(git_tree_entry_name(new_entry ? new_entry : old_entry)).push_back('/');
    const int rc = changed_paths(repo, old_sub.get(), new_sub.get(), prefix, out);
    prefix.resize(mark);
    return rc;
  };
  const std::size_t new_count = new_tree ? git_tree_entrycount(new_tree) : 0;
  // The first pass covers the names in the new tree: added, changed, or with another type than
  // before.
  for (std::size_t i = 0; i < new_count; ++i) {
    const git_tree_entry* e = git_tree_entry_byindex(new_tree, i);
    const git_tree_entry* o = old_tree ? git_tree_entry_byname(old_tree, git_tree_entry_name(e)) : nullptr;
    // The mode is compared as well, so a file that only became executable is still listed although
    // its content id is the same.
    if (o && git_oid_equal(git_tree_entry_id(o), git_tree_entry_id(e)) &&
        git_tree_entry_filemode(o) == git_tree_entry_filemode(e))
      continue;
    // A file here, or a file that a directory replaced.
    if (!is_tree(e) || (o && !is_tree(o))) out.push_back(prefix + git_tree_entry_name(e));
    // A changed type reports both sides: when the file "a" becomes a directory holding "x", the
    // result is "a" and "a/x", and the reverse change gives the same two. A directory by itself is
    // not listed, only the files in it.
    if (is_tree(e) || is_tree(o))
      if (int rc = descend(is_tree(o) ? o : nullptr, is_tree(e) ? e : nullptr); rc < 0) return rc;
  }
  const std::size_t old_count = old_tree ? git_tree_entrycount(old_tree) : 0;
  // The second pass handles only names that are gone from the new tree; the others were dealt with
  // above and would otherwise be listed twice.
  for (std::size_t i = 0; i < old_count; ++i) {
    const git_tree_entry* o = git_tree_entry_byindex(old_tree, i);
    if (new_tree && git_tree_entry_byname(new_tree, git_tree_entry_name(o))) continue;
    if (!is_tree(o)) out.push_back(prefix + git_tree_entry_name(o));
    else if (int rc = descend(o, nullptr); rc < 0) return rc;
  }
  return 0;
}

}  // namespace

// Creates the directory if needed, initializes the repository and gives it a first commit, so that
// main exists as a real branch and worktrees or diffs have a commit to start from.
GitResult<void> GitService::initialize_repo_with_main_branch(const fs::path& path) const {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as present and no
  // directory is created for it.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(GitServiceError::io(ec.message()));
  }
  // libgit2 must be initialized before its first use, and the raw call below does not go through
  // open_repo.
  git2::ensure_initialized();
  git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  opts.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
  // Set explicitly, or the name of the first branch would depend on libgit2's defaults and the
  // user's config.
  opts.initial_head = "main";
  git_repository* raw = nullptr;
  if (int rc = git_repository_init_ext(&raw, path.c_str(), &opts); rc < 0) return std::unexpected(git_error(rc));
  git2::Repository repo(raw);
  return create_initial_commit(repo.get());
}

// Stages the whole worktree, ensures an identity, then commits. If a later step fails, the files
// stay staged. Success yields true; there is no path that returns false.
GitResult<bool> GitService::commit(const fs::path& worktree, std::string_view message) const {
  GitCli cli;
  if (auto r = cli.add_all(worktree); !r)
    return std::unexpected(GitServiceError::invalid_repository("git add failed: " + r.error().to_string()));
  if (auto r = ensure_cli_commit_identity(worktree); !r) return std::unexpected(std::move(r.error()));
  if (auto r = cli.commit(worktree, message); !r)
    return std::unexpected(GitServiceError::invalid_repository("git commit failed: " + r.error().to_string()));
  return true;
}

// The first success for a repository is remembered for the life of the process, so later calls
// return before opening it and do not notice an identity removed in the meantime.
GitResult<void> GitService::ensure_cli_commit_identity(const fs::path& repo_path) const {
  std::error_code ec;
  fs::path canonical = fs::canonical(repo_path, ec);
  // The resolved path lets different spellings of one directory share an entry; a path that cannot
  // be resolved is used as given.
  std::string key = ec ? repo_path.string() : canonical.string();
  {
    std::lock_guard lock(g_identity_mutex);
    if (ensured_repositories().contains(key)) return {};
  }
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_config* raw = nullptr;
  if (int rc = git_repository_config(&raw, repo->get()); rc < 0) return std::unexpected(git_error(rc));
  git2::Config config(raw);
  // Only a missing key is written: a configured name or address is the user's own.
  for (auto [key_name, fallback] : {std::pair{"user.name", detail::kFallbackName},
                                    std::pair{"user.email", detail::kFallbackEmail}}) {
    git2::Buf value;
    // With user.name set and user.email missing, only the address is written. libgit2 writes to
    // the most specific config file, normally the repository's own, so the command line finds the
    // value too.
    if (git_config_get_string_buf(&value.buf, config.get(), key_name) == 0) continue;
    if (int rc = git_config_set_string(config.get(), key_name, fallback); rc < 0)
      return std::unexpected(git_error(rc));
  }
  std::lock_guard lock(g_identity_mutex);
  // Inserted only after both keys are in place, so a failed attempt is repeated on the next call.
  // Two threads may both get here; they insert the same key, which changes nothing.
  ensured_repositories().insert(key);
  return {};
}

// Moves the worktree's HEAD, index and tracked files to the commit; a hard reset leaves unrelated
// untracked files in place.
GitResult<void> GitService::reset_worktree_to_commit(const fs::path& worktree, std::string_view commit,
                                                     bool force) const {
  auto repo = detail::open_repo(worktree);
  if (!repo) return std::unexpected(std::move(repo.error()));
  // Without force, changed tracked files end the call with WorktreeDirty before anything is
  // touched.
  if (!force)
    if (auto clean = detail::check_worktree_clean(repo->get()); !clean) return std::unexpected(std::move(clean.error()));
  GitCli cli;
  // reset takes no "--end-of-options": the id is checked and "--" ends the revisions.
  if (auto ok = check_revision_argument(commit); !ok)
    return std::unexpected(GitServiceError::invalid_repository("git reset --hard failed: " + ok.error()));
  if (auto r = cli.git(worktree, {"reset", "--hard", std::string(commit), "--"}); !r)
    return std::unexpected(GitServiceError::invalid_repository("git reset --hard failed: " + r.error().to_string()));
  (void)cli.git(worktree, {"sparse-checkout", "reapply"});
  // Success depends on the reset alone. Reapplying the sparse patterns can fail where no sparse
  // checkout is set up, so its result is dropped.
  return {};
}

// Decides from HEAD and the caller's options whether a reset is needed, and performs it if asked.
// An error does not reach the caller directly: it shows as needed without applied.
WorktreeResetOutcome GitService::reconcile_worktree_to_commit(const fs::path& worktree, std::string_view target,
                                                              const WorktreeResetOptions& options) const {
  auto head = get_head_info(worktree);
  // An unreadable HEAD counts as not at the target. The comparison is textual, so target has to be
  // the full lower-case id; an abbreviated one would not match.
  bool at_target = head && head->oid == target;
  WorktreeResetOutcome outcome;
  auto reset = [&](bool force) {
    if (auto r = reset_worktree_to_commit(worktree, target, force)) outcome.applied = true;
    else spdlog::error("Failed to reset worktree: {}", r.error().to_string());
  };
  auto skip = [&] {
    if (options.log_skip_when_dirty) spdlog::warn("Worktree dirty; skipping reset as not forced");
  };
  if (at_target) {
    // At the target only local changes call for a reset. With perform_reset and is_dirty set but
    // no force, the outcome is needed and not applied.
    outcome.needed = options.is_dirty;
    if (options.perform_reset && options.is_dirty) {
      if (options.force_when_dirty) reset(true);
      else skip();
    }
    return outcome;
  }
  outcome.needed = true;
  if (!options.perform_reset) return outcome;
  // is_dirty is the caller's earlier finding. The unforced reset checks the worktree again, so
  // tracked changes made since then still stop it.
  if (options.is_dirty && !options.force_when_dirty) skip();
  else reset(options.force_when_dirty);
  return outcome;
}

// Compares the trees of the two commits directly, whatever the history between them. Both ids
// should be full: a shorter one is padded with zeros and the lookup then looks for exactly that
// id.
GitResult<std::vector<std::string>> paths_changed_between(const fs::path& repo_path, std::string_view from,
                                                          std::string_view to) {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  std::array<git2::Tree, 2> trees;
  // The pairs hold pointers into trees, so the loop fills the array itself: the old side first,
  // then the new one.
  for (auto [id, tree] : {std::pair{from, &trees[0]}, std::pair{to, &trees[1]}}) {
    git_oid oid;
    if (int rc = git_oid_fromstrn(&oid, id.data(), id.size()); rc < 0) return std::unexpected(git_error(rc));
    git_commit* raw_commit = nullptr;
    if (int rc = git_commit_lookup(&raw_commit, repo->get(), &oid); rc < 0) return std::unexpected(git_error(rc));
    // Freed at the end of each round; the tree read from it is a handle of its own and stays
    // valid.
    const git2::Commit commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, commit.get()); rc < 0) return std::unexpected(git_error(rc));
    tree->reset(raw_tree);
  }
  std::vector<std::string> changed;
  std::string prefix;
  if (int rc = changed_paths(repo->get(), trees[0].get(), trees[1].get(), prefix, changed); rc < 0)
    return std::unexpected(git_error(rc));
  return changed;
}

// Walks back from HEAD over at most max_commits commits and adds up, per file, how many changed it
// and which was the newest. A merge is compared with its first parent only. An unborn HEAD is an
// error, while a limit of zero gives an empty result.
GitResult<std::map<std::string, FileStat>> GitService::collect_recent_file_stats(const fs::path& repo_path,
                                                                                 std::size_t max_commits,
                                                                                 CommitChangesMemo* memo) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_revwalk* raw_walk = nullptr;
  if (int rc = git_revwalk_new(&raw_walk, repo->get()); rc < 0) return std::unexpected(git_error(rc));
  git2::Revwalk walk(raw_walk);
  // Newest commits come first, so a smaller index means a more recent change.
  if (int rc = git_revwalk_sorting(walk.get(), GIT_SORT_TIME); rc < 0) return std::unexpected(git_error(rc));
  if (int rc = git_revwalk_push_head(walk.get()); rc < 0) return std::unexpected(git_error(rc));

  std::map<std::string, FileStat> stats;
  // Collects the entries for this walk separately, while the caller's memo is still being read.
  CommitChangesMemo walked;
  git_oid oid;
  for (std::size_t index = 0; index < max_commits; ++index) {
    int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return std::unexpected(git_error(rc));
    git_commit* raw_commit = nullptr;
    if (rc = git_commit_lookup(&raw_commit, repo->get(), &oid); rc < 0) return std::unexpected(git_error(rc));
    git2::Commit commit(raw_commit);
    utils::Timestamp when = detail::time_from_unix(git_commit_time(commit.get()));
    const bool has_parent = git_commit_parentcount(commit.get()) > 0;
    std::string id = git2::oid_to_string(oid);
    std::string parent = has_parent ? git2::oid_to_string(*git_commit_parent_id(commit.get(), 0)) : std::string();
    std::shared_ptr<const CommitChanges> changes;
    // A known entry is used only if its recorded first parent is the one seen now; otherwise the
    // commit is diffed again.
    if (memo)
      if (auto known = memo->find(id); known != memo->end() && known->second->parent == parent) changes = known->second;
    if (!changes) {
      git_tree* raw_tree = nullptr;
      if (rc = git_commit_tree(&raw_tree, commit.get()); rc < 0) return std::unexpected(git_error(rc));
      git2::Tree tree(raw_tree);
      // Stays null for a root commit, so every file in its tree counts as changed.
      git2::Tree parent_tree;
      if (has_parent) {
        git_commit* raw_parent = nullptr;
        if (rc = git_commit_parent(&raw_parent, commit.get(), 0); rc < 0) return std::unexpected(git_error(rc));
        git2::Commit parent_commit(raw_parent);
        git_tree* pt = nullptr;
        if (rc = git_commit_tree(&pt, parent_commit.get()); rc < 0) return std::unexpected(git_error(rc));
        parent_tree.reset(pt);
      }
      std::vector<std::string> changed;
      std::string prefix;
      if (rc = changed_paths(repo->get(), parent_tree.get(), tree.get(), prefix, changed); rc < 0)
        return std::unexpected(git_error(rc));
      // Converted before the entry is stored, so remembered paths and fresh ones use the same keys
      // in the statistics.
      for (auto& path : changed) path = utils::utf8_lossy(path);
      changes = std::make_shared<const CommitChanges>(CommitChanges{std::move(parent), std::move(changed)});
    }
    for (const auto& path : changes->paths) {
      // The first sighting fixes index and time. A file changed at positions 0 and 3 keeps
      // last_index 0 and reaches a commit_count of 2.
      auto [it, inserted] = stats.try_emplace(path, FileStat{index, when, 0});
      ++it->second.commit_count;
      if (index < it->second.last_index) {
        it->second.last_index = index;
        it->second.last_time = when;
      }
    }
    if (memo) walked.emplace(std::move(id), std::move(changes));
  }
  // Replaced only after the whole walk succeeded: an error leaves the caller's memo as it was.
  // Commits outside this walk drop out, so the memo holds at most max_commits entries.
  if (memo) *memo = std::move(walked);
  return stats;
}

}  // namespace zq::git
