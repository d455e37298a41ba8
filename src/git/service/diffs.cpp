// Per-file diffs for the UI: a worktree (with uncommitted and untracked files)
// against a base commit, a branch against its base branch, and a squash-merge
// commit against its first parent; plus base commits and commit subjects.
#include <spdlog/spdlog.h>

#include <cstring>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "git/service/repo_access.h"
#include "git/service/workdir_file.h"
#include "utils/text/text.h"

namespace zq::git {

using detail::git_error;
using utils::Diff;
using utils::DiffChangeKind;

namespace {

constexpr std::uint64_t kMaxContentBytes = 2 * 1024 * 1024;

std::uint64_t count_lines(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

std::optional<std::string> blob_text(git_blob* blob) {
  if (git_blob_is_binary(blob)) return std::nullopt;
  std::string_view content(static_cast<const char*>(git_blob_rawcontent(blob)),
                           static_cast<std::size_t>(git_blob_rawsize(blob)));
  if (!utils::is_valid_utf8(content)) return std::nullopt;
  return std::string(content);
}

// Text of a working-tree file; links give their link text, never their target.
std::optional<std::string> read_workdir_text(git_repository* repo, std::string_view path) {
  const char* workdir = git_repository_workdir(repo);
  if (!workdir) return std::nullopt;
  fs::path full = fs::path(workdir) / path;
  auto bytes = read_workdir_entry(workdir, path);
  if (!bytes) {
    spdlog::debug("Failed to read file from filesystem: {:?}: {}", full.string(), bytes.error());
    return std::nullopt;
  }
  if (bytes->size() > kMaxContentBytes) {
    spdlog::debug("Skipping large file ({}KB): {:?}", bytes->size() / 1024, full.string());
    return std::nullopt;
  }
  if (std::memchr(bytes->data(), 0, bytes->size())) {
    spdlog::debug("Skipping binary file: {:?}", full.string());
    return std::nullopt;
  }
  if (!utils::is_valid_utf8(*bytes)) {
    spdlog::debug("File is not valid UTF-8: {:?}: invalid utf-8 sequence", full.string());
    return std::nullopt;
  }
  return std::move(*bytes);
}

git2::Blob lookup_blob(git_repository* repo, const git_oid& id) {
  git_blob* blob = nullptr;
  if (git_oid_is_zero(&id) || git_blob_lookup(&blob, repo, &id) < 0) return {};
  return git2::Blob(blob);
}

// The blob at `path` of `tree`, when there is one.
git2::Blob tree_blob(git_repository* repo, git_tree* tree, std::string_view path) {
  git_tree_entry* entry = nullptr;
  std::string p(path);
  if (git_tree_entry_bypath(&entry, tree, p.c_str()) < 0) return {};
  git2::Blob blob;
  if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB) blob = lookup_blob(repo, *git_tree_entry_id(entry));
  git_tree_entry_free(entry);
  return blob;
}

bool oversized_text_blob(git_blob* blob) {
  return blob && !git_blob_is_binary(blob) && static_cast<std::uint64_t>(git_blob_rawsize(blob)) > kMaxContentBytes;
}

void fill_counts(Diff& d) {
  if (d.oldContent && d.newContent) {
    auto [add, del] = utils::compute_line_change_counts(*d.oldContent, *d.newContent);
    d.additions = add;
    d.deletions = del;
  } else if (d.newContent) {
    d.additions = count_lines(*d.newContent);
    d.deletions = 0;
  } else if (d.oldContent) {
    d.additions = 0;
    d.deletions = count_lines(*d.oldContent);
  }
}

Diff worktree_entry_to_diff(git_repository* repo, git_tree* base_tree, const fs::path& worktree,
                            const StatusDiffEntry& e) {
  using K = ChangeType::Kind;
  Diff d;
  bool modified_like = false;
  switch (e.change.kind) {
    case K::Added:
      d.change = DiffChangeKind::added;
      d.newPath = e.path;
      break;
    case K::Deleted:
      d.change = DiffChangeKind::deleted;
      d.oldPath = e.old_path.value_or(e.path);
      break;
    case K::Renamed:
    case K::Copied:
      d.change = e.change.kind == K::Renamed ? DiffChangeKind::renamed : DiffChangeKind::copied;
      d.oldPath = e.old_path;
      d.newPath = e.path;
      break;
    case K::Modified:
    case K::TypeChanged:
    case K::Unmerged:
      d.change = DiffChangeKind::modified;
      d.oldPath = e.old_path.value_or(e.path);
      d.newPath = e.path;
      modified_like = true;
      break;
    case K::Unknown:
      d.change = DiffChangeKind::modified;
      d.oldPath = e.old_path;
      d.newPath = e.path;
      modified_like = true;
      break;
  }

  git2::Blob old_blob = d.oldPath ? tree_blob(repo, base_tree, *d.oldPath) : git2::Blob{};
  bool omit = oversized_text_blob(old_blob.get());
  if (d.newPath) {
    auto size = workdir_entry_size(worktree, *d.newPath);
    if (size && *size > kMaxContentBytes) omit = true;
  }
  if (omit) {
    d.contentOmitted = true;
    return d;
  }
  if (old_blob) d.oldContent = blob_text(old_blob.get());
  if (d.newPath) d.newContent = read_workdir_text(repo, *d.newPath);
  if (modified_like && d.oldContent && d.newContent && *d.oldContent == *d.newContent)
    d.change = DiffChangeKind::permissionChange;
  fill_counts(d);
  return d;
}

std::optional<std::string> blob_or_file_content(git_repository* repo, std::string_view path, const git_oid& id) {
  if (!git_oid_is_zero(&id)) {
    if (git2::Blob blob = lookup_blob(repo, id))
      if (auto text = blob_text(blob.get())) return text;
    spdlog::debug("Blob not found for non-zero OID, reading from filesystem: {}", path);
  }
  return read_workdir_text(repo, path);
}

GitResult<std::vector<Diff>> tree_diffs(git_repository* repo, git_tree* old_tree, git_tree* new_tree,
                                        const std::optional<std::vector<std::string>>& path_filter) {
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  opts.flags |= GIT_DIFF_INCLUDE_TYPECHANGE;
  std::vector<const char*> specs;
  if (path_filter)
    for (const auto& p : *path_filter) specs.push_back(p.c_str());
  opts.pathspec.strings = const_cast<char**>(specs.data());
  opts.pathspec.count = specs.size();
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_tree(&raw, repo, old_tree, new_tree, &opts); rc < 0)
    return std::unexpected(git_error(rc));
  git2::Diff diff(raw);
  if (int rc = git_diff_find_similar(diff.get(), nullptr); rc < 0) return std::unexpected(git_error(rc));

  std::vector<Diff> out;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta->status == GIT_DELTA_UNREADABLE) continue;
    bool added = delta->status == GIT_DELTA_ADDED;
    bool deleted = delta->status == GIT_DELTA_DELETED;
    bool omit = false;
    if (!added) omit |= oversized_text_blob(lookup_blob(repo, delta->old_file.id).get());
    if (!deleted) omit |= oversized_text_blob(lookup_blob(repo, delta->new_file.id).get());

    Diff d;
    d.contentOmitted = omit;
    if (!added) {
      d.oldPath = utils::utf8_lossy(delta->old_file.path);
      if (!omit) d.oldContent = blob_or_file_content(repo, *d.oldPath, delta->old_file.id);
    }
    if (!deleted) {
      d.newPath = utils::utf8_lossy(delta->new_file.path);
      if (!omit) d.newContent = blob_or_file_content(repo, *d.newPath, delta->new_file.id);
    }
    switch (delta->status) {
      case GIT_DELTA_ADDED:
      case GIT_DELTA_UNTRACKED: d.change = DiffChangeKind::added; break;
      case GIT_DELTA_DELETED: d.change = DiffChangeKind::deleted; break;
      case GIT_DELTA_RENAMED: d.change = DiffChangeKind::renamed; break;
      case GIT_DELTA_COPIED: d.change = DiffChangeKind::copied; break;
      default: d.change = DiffChangeKind::modified; break;
    }
    if (delta->status == GIT_DELTA_MODIFIED && delta->old_file.mode != delta->new_file.mode && d.oldContent &&
        d.newContent && *d.oldContent == *d.newContent)
      d.change = DiffChangeKind::permissionChange;

    git_patch* raw_patch = nullptr;
    if (git_patch_from_diff(&raw_patch, diff.get(), i) == 0 && raw_patch) {
      git2::Patch patch(raw_patch);
      std::size_t context = 0, adds = 0, dels = 0;
      if (git_patch_line_stats(&context, &adds, &dels, patch.get()) == 0) {
        d.additions = adds;
        d.deletions = dels;
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

detail::Result<git2::Tree> commit_tree(git_commit* commit) {
  git_tree* tree = nullptr;
  if (int rc = git_commit_tree(&tree, commit); rc < 0) return std::unexpected(git_error(rc));
  return git2::Tree(tree);
}

detail::Result<git2::Tree> branch_tree(git_repository* repo, std::string_view name) {
  auto commit = detail::branch_commit(repo, name);
  if (!commit) return std::unexpected(std::move(commit.error()));
  return commit_tree(commit->get());
}

GitResult<std::vector<Diff>> worktree_diffs(const WorktreeDiffTarget& t,
                                            const std::optional<std::vector<std::string>>& path_filter) {
  auto repo = detail::open_repo(t.worktree_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_oid base_id;
  std::memcpy(base_id.id, t.base_commit.id.data(), t.base_commit.id.size());
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo->get(), &base_id); rc < 0) return std::unexpected(git_error(rc));
  git2::Commit base(raw);
  git_tree* raw_tree = nullptr;
  if (int rc = git_commit_tree(&raw_tree, base.get()); rc < 0)
    return std::unexpected(
        GitServiceError::invalid_repository("Failed to find base commit tree: " + git2::last_error(rc).message));
  git2::Tree base_tree(raw_tree);
  auto entries = GitCli().diff_status(t.worktree_path, t.base_commit.to_string(), {path_filter});
  if (!entries) return std::unexpected(GitServiceError::invalid_repository("git diff failed: " + entries.error().to_string()));
  std::vector<Diff> out;
  out.reserve(entries->size());
  for (const auto& e : *entries) out.push_back(worktree_entry_to_diff(repo->get(), base_tree.get(), t.worktree_path, e));
  return out;
}

GitResult<std::vector<Diff>> branch_diffs(const BranchDiffTarget& t,
                                          const std::optional<std::vector<std::string>>& path_filter) {
  auto repo = detail::open_repo(t.repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto base_tree = branch_tree(repo->get(), t.base_branch);
  if (!base_tree) return std::unexpected(std::move(base_tree.error()));
  auto tree = branch_tree(repo->get(), t.branch);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return tree_diffs(repo->get(), base_tree->get(), tree->get(), path_filter);
}

GitResult<std::vector<Diff>> merged_commit_diffs(const MergedCommitDiffTarget& t,
                                                 const std::optional<std::vector<std::string>>& path_filter) {
  auto repo = detail::open_repo(t.repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  git_oid id;
  if (t.commit_id.size() != GIT_OID_HEXSZ || git_oid_fromstr(&id, t.commit_id.c_str()) < 0)
    return std::unexpected(GitServiceError::invalid_repository("Invalid commit SHA: " + t.commit_id));
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo->get(), &id); rc < 0) return std::unexpected(git_error(rc));
  git2::Commit commit(raw);
  if (git_commit_parentcount(commit.get()) == 0)
    return std::unexpected(GitServiceError::invalid_repository(
        "Commit has no parent; cannot diff a squash merge without a baseline"));
  git_commit* raw_parent = nullptr;
  if (int rc = git_commit_parent(&raw_parent, commit.get(), 0); rc < 0) return std::unexpected(git_error(rc));
  git2::Commit parent(raw_parent);
  auto old_tree = commit_tree(parent.get());
  if (!old_tree) return std::unexpected(std::move(old_tree.error()));
  auto new_tree = commit_tree(commit.get());
  if (!new_tree) return std::unexpected(std::move(new_tree.error()));
  return tree_diffs(repo->get(), old_tree->get(), new_tree->get(), path_filter);
}

}  // namespace

GitResult<std::vector<Diff>> GitService::get_diffs(const DiffTarget& target,
                                                   const std::optional<std::vector<std::string>>& path_filter) const {
  return std::visit(
      [&](const auto& t) -> GitResult<std::vector<Diff>> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, WorktreeDiffTarget>) return worktree_diffs(t, path_filter);
        else if constexpr (std::is_same_v<T, BranchDiffTarget>) return branch_diffs(t, path_filter);
        else return merged_commit_diffs(t, path_filter);
      },
      target);
}

std::string diff_path(const Diff& d) { return d.newPath ? *d.newPath : d.oldPath.value_or(""); }

GitResult<Commit> GitService::get_base_commit(const fs::path& repo_path, std::string_view branch,
                                              std::string_view base_branch) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto ca = detail::branch_commit(repo->get(), branch);
  if (!ca) return std::unexpected(std::move(ca.error()));
  auto cb = detail::branch_commit(repo->get(), base_branch);
  if (!cb) return std::unexpected(std::move(cb.error()));
  git_oid base;
  if (int rc = git_merge_base(&base, repo->get(), git_commit_id(ca->get()), git_commit_id(cb->get())); rc < 0)
    return std::unexpected(git_error(rc));
  Commit c;
  std::memcpy(c.id.data(), base.id, c.id.size());
  return c;
}

GitResult<std::vector<std::string>> GitService::get_commit_subjects_since_base(const fs::path& repo_path,
                                                                               std::string_view base_branch,
                                                                               std::string_view branch,
                                                                               std::size_t limit) const {
  auto repo = detail::open_repo(repo_path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto base = detail::find_branch(repo->get(), base_branch);
  if (!base) return std::unexpected(std::move(base.error()));
  auto tip = detail::find_branch(repo->get(), branch);
  if (!tip) return std::unexpected(std::move(tip.error()));
  const git_oid* base_id = git_reference_target(base->get());
  if (!base_id)
    return std::unexpected(GitServiceError::branch_not_found("Could not resolve target for branch '" +
                                                             std::string(base_branch) + "'"));
  const git_oid* tip_id = git_reference_target(tip->get());
  if (!tip_id)
    return std::unexpected(
        GitServiceError::branch_not_found("Could not resolve target for branch '" + std::string(branch) + "'"));
  git_revwalk* raw = nullptr;
  if (int rc = git_revwalk_new(&raw, repo->get()); rc < 0) return std::unexpected(git_error(rc));
  git2::Revwalk walk(raw);
  if (int rc = git_revwalk_sorting(walk.get(), GIT_SORT_TIME); rc < 0) return std::unexpected(git_error(rc));
  if (int rc = git_revwalk_push(walk.get(), tip_id); rc < 0) return std::unexpected(git_error(rc));
  if (int rc = git_revwalk_hide(walk.get(), base_id); rc < 0) return std::unexpected(git_error(rc));
  std::vector<std::string> subjects;
  git_oid id;
  for (std::size_t taken = 0; taken < limit; ++taken) {
    int rc = git_revwalk_next(&id, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return std::unexpected(git_error(rc));
    git_commit* c = nullptr;
    if (rc = git_commit_lookup(&c, repo->get(), &id); rc < 0) return std::unexpected(git_error(rc));
    git2::Commit commit(c);
    const char* summary = git_commit_summary(commit.get());
    if (!summary) continue;
    std::string_view s = utils::trim_whitespace(summary);
    if (!s.empty()) subjects.emplace_back(s);
  }
  return subjects;
}

}  // namespace zq::git
