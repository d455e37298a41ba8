/*
 * Finds an attempt's directory and resolves requested names below it. Opening a file builds on
 * canonical_inside: links are resolved, the result is compared with the root, and the type is
 * checked once the file is open.
 */
#include "server/routes/task_attempts/workspace_base.h"

#include "services/attempts/container/container_service.h"
#include "utils/fs/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::server::routes::task_attempts {

namespace fs = std::filesystem;

boost::asio::awaitable<std::expected<fs::path, ApiError>> ensure_workspace_dir(const AppState& state,
                                                                               const db::models::Workspace& workspace) {
  auto ensuring = state.containers->ensure_container_exists(workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return std::unexpected(ApiError(std::move(dir.error())));
  co_return fs::path(*dir);
}

std::optional<fs::path> workspace_base_dir(const fs::path& dir, const db::models::Workspace& workspace) {
  // An unset and an empty working directory both mean the workspace directory itself.
  if (!workspace.agent_working_dir || workspace.agent_working_dir->empty()) return dir;
  return utils::join_inside(dir, *workspace.agent_working_dir);
}

std::optional<fs::path> canonical_inside(const fs::path& root, const fs::path& requested) {
  // The system would read the text only up to a NUL byte: another file than the one checked.
  if (requested.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  // An absolute request replaces the root when joined: "/ws" with "/etc/hosts" gives "/etc/hosts",
  // which the prefix check below turns down.
  const fs::path file = fs::canonical(root / requested, ec);
  if (ec) return std::nullopt;
  // The root may itself be reached through a link, so both sides are compared in resolved form.
  const fs::path base = fs::canonical(root, ec);
  if (ec || !utils::strip_path_prefix(file, base)) return std::nullopt;
  return file;
}

std::optional<http::FileBody> open_file_inside(const fs::path& root, const fs::path& requested) {
  auto file = canonical_inside(root, requested);
  if (!file) return std::nullopt;
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so type and size belong to the file being served. A
  // directory can be opened read-only and is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return http::FileBody::from_open_file(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace zq::server::routes::task_attempts
