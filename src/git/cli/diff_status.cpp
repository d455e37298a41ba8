// The changed paths of a worktree against a base commit, computed in a private
// index so that the worktree's own index is never written.
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "git/cli/git_cli.h"
#include "git/cli/output_parsers.h"
#include "git/validation.h"

namespace zq::git {
namespace {

// A fresh directory under the system temporary directory, removed with its content.
class PrivateIndexDir {
 public:
  static std::expected<PrivateIndexDir, std::string> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.message());
    std::string tmpl = (base / "zq-index-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
    return PrivateIndexDir(fs::path(tmpl));
  }
  PrivateIndexDir(PrivateIndexDir&& o) noexcept : dir_(std::exchange(o.dir_, {})) {}
  PrivateIndexDir(const PrivateIndexDir&) = delete;
  PrivateIndexDir& operator=(const PrivateIndexDir&) = delete;
  PrivateIndexDir& operator=(PrivateIndexDir&&) = delete;
  ~PrivateIndexDir() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  fs::path index_file() const { return dir_ / "index"; }

 private:
  explicit PrivateIndexDir(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

std::string nul_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) {
    out += i;
    out.push_back('\0');
  }
  return out;
}

CliResult<std::set<std::string>> find_ignored_paths(const GitCli& cli, const fs::path& worktree, const GitEnv& env,
                                                    const std::vector<std::string>& paths) {
  auto out = cli.git_impl(worktree, {"check-ignore", "-z", "--stdin"}, env, nul_list(paths));
  if (!out) {
    // check-ignore exits 1 without output when nothing is ignored.
    if (out.error().kind == GitCliError::Kind::CommandFailed && out.error().message == "Command failed with no output")
      return std::set<std::string>{};
    return std::unexpected(std::move(out.error()));
  }
  auto names = split_nul(*out);
  return std::set<std::string>(names.begin(), names.end());
}

CliResult<void> load_head(const GitCli& cli, const fs::path& worktree, const GitEnv& env) {
  auto r = cli.git_with_env(worktree, {"read-tree", "HEAD"}, env);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

CliResult<void> add_paths_to_temp_index(const GitCli& cli, const fs::path& worktree, const GitEnv& env,
                                        const std::vector<std::string>& paths) {
  // Without "-f": ignored files inside untracked directories must stay out of the diff.
  std::vector<std::string> input = paths;
  for (auto& spec : get_default_pathspec_excludes()) input.push_back(std::move(spec));
  auto out = cli.git_impl(worktree, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}, env,
                          nul_list(input));
  if (!out) return std::unexpected(std::move(out.error()));
  return {};
}

CliResult<void> stage_paths_for_temp_index(const GitCli& cli, const fs::path& worktree, const GitEnv& env,
                                           std::vector<std::string> paths) {
  auto staged = add_paths_to_temp_index(cli, worktree, env, paths);
  if (staged) return {};
  const GitCliError& err = staged.error();
  if (err.kind != GitCliError::Kind::CommandFailed ||
      err.message.find("ignored by one of your .gitignore files") == std::string::npos)
    return staged;
  auto ignored = find_ignored_paths(cli, worktree, env, paths);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  if (ignored->empty()) return staged;
  std::erase_if(paths, [&](const std::string& p) { return ignored->contains(p); });
  if (paths.empty()) return {};
  // git staged the other paths before refusing; a retry on top of that fails
  // for a deletion it already staged, so it starts again from HEAD.
  if (auto r = load_head(cli, worktree, env); !r) return r;
  return add_paths_to_temp_index(cli, worktree, env, paths);
}

}  // namespace

CliResult<std::vector<StatusDiffEntry>> GitCli::diff_status(const fs::path& worktree, std::string_view base_commit,
                                                            StatusDiffOptions options) const {
  if (auto ok = check_revision_argument(base_commit); !ok)
    return std::unexpected(GitCliError::command_failed(ok.error()));
  auto dir = PrivateIndexDir::create();
  if (!dir) return std::unexpected(GitCliError::command_failed("temp dir create failed: " + dir.error()));
  const GitEnv env{{"GIT_INDEX_FILE", dir->index_file().string()}};

  if (auto r = load_head(*this, worktree, env); !r) return std::unexpected(std::move(r.error()));

  auto status = get_worktree_status(worktree);
  if (!status) return std::unexpected(std::move(status.error()));
  std::vector<std::string> paths;
  for (const auto& e : status->entries) {
    paths.push_back(e.path);
    if (e.orig_path) paths.push_back(*e.orig_path);
  }
  if (!paths.empty())
    if (auto r = stage_paths_for_temp_index(*this, worktree, env, std::move(paths)); !r)
      return std::unexpected(std::move(r.error()));

  GitArgs args = apply_pathspec_filter({"-c", "core.quotepath=false", "diff", "--cached", "-M", "--name-status",
                                        "--end-of-options", std::string(base_commit)},
                                       options.path_filter);
  auto out = git_with_env(worktree, args, env);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_name_status(*out);
}

}  // namespace zq::git
