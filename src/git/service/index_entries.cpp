#include "git/service/index_entries.h"

#include "git/libgit2/handles.h"

namespace zq::git {

std::optional<bool> index_has_entries(const std::filesystem::path& repo_path) {
  auto repo = git2::open_repository(repo_path);
  if (!repo) return std::nullopt;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, repo->get()) < 0) return std::nullopt;
  const git2::Index index(raw);
  return git_index_entrycount(index.get()) > 0;
}

}  // namespace zq::git
