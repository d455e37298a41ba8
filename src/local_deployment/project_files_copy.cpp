// Copying the files a repository keeps out of git (its `copy_files` setting)
// and the task's images into a workspace. Copies never overwrite: user edits
// in a worktree survive, and a deleted copy comes back at the next call.
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/models/workspace_repo.h"
#include "local_deployment/local_container_service.h"
#include "services/files/walker/pattern_walk.h"
#include "utils/async/oneshot.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using services::container::ContainerError;
using services::container::ContainerResult;

namespace {

constexpr std::chrono::seconds kCopyLimit{30};

// Closes the descriptor when the scope ends.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// `from`'s content and permission bits in a new file `to`. The target is
// created exclusively, so an existing file, or a link even when dangling, is
// never written (false), and two copies running at once never share a file.
ContainerResult<bool> copy_into_new_file(const fs::path& from, const fs::path& to) {
  OwnedFd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::unexpected(ContainerError::io(utils::last_error()));
  struct stat st{};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(ContainerError::io(utils::last_error()));
  const mode_t mode = st.st_mode & 0777;
  OwnedFd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (out.fd < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(ContainerError::io(utils::last_error()));
  }
  auto content = utils::read_all(in.fd);
  std::expected<void, std::error_code> written = content ? utils::write_all(out.fd, *content)
                                                          : std::unexpected(content.error());
  if (written && ::fchmod(out.fd, mode) != 0) written = std::unexpected(utils::last_error());
  if (!written) {
    // A half-written copy would be kept by every later copy as "already there".
    ::unlink(to.c_str());
    return std::unexpected(ContainerError::io(written.error()));
  }
  return true;
}

// The items of a `copy_files` text: split at ",", trimmed, empty ones dropped,
// "\" read as "/".
std::vector<std::string> copy_file_items(std::string_view text) {
  std::vector<std::string> items;
  for (std::size_t pos = 0; pos <= text.size();) {
    auto comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const auto item = utils::trim_whitespace(text.substr(pos, comma - pos));
    if (!item.empty()) {
      std::string normalised(item);
      std::ranges::replace(normalised, '\\', '/');
      items.push_back(std::move(normalised));
    }
    pos = comma + 1;
  }
  return items;
}

using CopyJobEnd = std::expected<void, std::string>;

awaitable<void> run_copy_job(std::function<void()> job, utils::OneShotSender<CopyJobEnd> done) {
  CopyJobEnd end;
  try {
    auto op = utils::run_blocking(std::move(job));
    co_await std::move(op);
  } catch (const std::exception& e) {
    end = std::unexpected(std::string(e.what()));
  }
  done.send(std::move(end));
}

}  // namespace

ContainerResult<bool> LocalContainerService::copy_single_file(const fs::path& file, const fs::path& source_root,
                                                              const fs::path& target_root,
                                                              std::set<fs::path>& seen) {
  std::error_code ec;
  const fs::path root = fs::canonical(source_root, ec);
  if (ec) return std::unexpected(ContainerError::io(ec));
  const fs::path canonical = fs::canonical(file, ec);
  if (ec) return std::unexpected(ContainerError::io(ec));
  const auto outside = [&] {
    return ContainerError::other("File " + utils::debug_quoted(file.string()) + " is outside project directory");
  };
  if (!utils::strip_path_prefix(canonical, root)) return std::unexpected(outside());
  if (!seen.insert(canonical).second) return false;

  auto relative = utils::strip_path_prefix(file, source_root);
  if (!relative)
    return std::unexpected(ContainerError::other("Failed to get relative path for " + utils::debug_quoted(file.string()) +
                                                 ": prefix not found"));
  // "a/../../x" resolves inside the source yet would climb out of the target.
  const fs::path inside = relative->lexically_normal();
  if (!utils::is_contained_relative_path(inside.string())) return std::unexpected(outside());
  // The branch checked out may have made a directory on the way a link out
  // of the worktree: the parent is taken as it resolves, and only inside.
  const auto parent = utils::join_inside(target_root, inside.parent_path());
  if (!parent)
    return std::unexpected(ContainerError::other("Target of " + utils::debug_quoted(file.string()) +
                                                 " is outside the worktree"));
  if (!fs::exists(*parent, ec)) {
    fs::create_directories(*parent, ec);
    if (ec) return std::unexpected(ContainerError::io(ec));
  }
  return copy_into_new_file(canonical, *parent / inside.filename());
}

void LocalContainerService::copy_project_files_impl(const fs::path& source, const fs::path& target,
                                                    std::string_view copy_files) {
  std::set<fs::path> seen;
  for (const auto& item : copy_file_items(copy_files)) {
    const fs::path full = source / item;
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) {
      if (auto copied = copy_single_file(full, source, target, seen); !copied)
        spdlog::warn("Failed to copy file {} (from {}): {}", item, full.string(), copied.error().to_string());
      continue;
    }
    const std::string pattern = fs::is_directory(full, ec) ? item + "/**" : item;
    auto walk = services::walker::PatternWalk::create(source, pattern);
    if (!walk) {
      spdlog::warn("Invalid glob pattern '{}': {}", pattern, walk.error());
      continue;
    }
    for (;;) {
      auto entry = walk->next();
      if (!entry) break;
      if (!entry->has_value()) continue;  // unreadable entries are skipped
      const fs::path& path = (*entry)->path;
      if (auto copied = copy_single_file(path, source, target, seen); !copied)
        spdlog::warn("Failed to copy file {}: {}", utils::debug_quoted(path.string()), copied.error().to_string());
    }
  }
}

awaitable<ContainerResult<void>> LocalContainerService::await_copy_job(std::function<void()> job,
                                                                       std::chrono::milliseconds limit,
                                                                       utils::TaskGroup& tasks) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto ex = co_await boost::asio::this_coro::executor;
  auto [done, finished] = utils::make_oneshot<CopyJobEnd>();
  // The job is not stopped at the limit: it ends in the background, its
  // result dropped, and the group's end waits for it.
  tasks.spawn(ex, run_copy_job(std::move(job), std::move(done)), "copy project files");
  boost::asio::steady_timer timer(ex, limit);
  auto first = co_await (finished.receive() || timer.async_wait(boost::asio::use_awaitable));
  if (first.index() == 1)
    co_return std::unexpected(ContainerError::other(
        fmt::format("Copy project files timed out after {}s",
                    std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
  const auto& end = std::get<0>(first);
  if (!end) co_return std::unexpected(ContainerError::other("Copy files task failed: the job was dropped"));
  if (!*end) co_return std::unexpected(ContainerError::other("Copy files task failed: " + end->error()));
  co_return ContainerResult<void>{};
}

awaitable<ContainerResult<void>> LocalContainerService::copy_project_files(fs::path source, fs::path target,
                                                                           std::string copy_files) {
  auto job = [source = std::move(source), target = std::move(target), copy_files = std::move(copy_files)] {
    copy_project_files_impl(source, target, copy_files);
  };
  auto op = await_copy_job(std::move(job), kCopyLimit, tasks());
  co_return co_await std::move(op);
}

awaitable<ContainerResult<void>> LocalContainerService::copy_files_and_images(fs::path workspace_dir,
                                                                              db::models::Workspace workspace) {
  auto load = utils::run_blocking(
      [&] { return db::models::WorkspaceRepo::find_repos_with_copy_files(db().pool(), workspace.id); });
  auto repos = co_await std::move(load);
  if (!repos) co_return std::unexpected(ContainerError(repos.error()));

  for (auto& repo : *repos) {
    if (!repo.copy_files || utils::trim_whitespace(*repo.copy_files).empty()) continue;
    auto copy = copy_project_files(repo.path, workspace_dir / repo.name, *repo.copy_files);
    if (auto copied = co_await std::move(copy); !copied)
      spdlog::warn("Failed to copy project files for repo '{}': {}", repo.name, copied.error().to_string());
  }

  auto images = utils::run_blocking([&] {
    return image_service_->copy_task_images_to_worktree(workspace_dir, workspace.task_id, workspace.agent_working_dir);
  });
  if (auto copied = co_await std::move(images); !copied)
    spdlog::warn("Failed to copy task images to workspace: {}", copied.error().to_string());
  co_return ContainerResult<void>{};
}

}  // namespace zq::local_deployment
