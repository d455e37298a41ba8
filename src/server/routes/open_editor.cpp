/*
 * Launches an editor on a path and, separately, resolves a requested folder to one that a project
 * may open.
 */
#include "server/routes/open_editor.h"

#include "services/app/config/editor/editor_command.h"
#include "services/app/config/editor/open_file.h"
#include "services/app/repo/registered_directory.h"

namespace zq::server::routes {

boost::asio::awaitable<std::expected<std::optional<std::string>, services::config::editor::EditorOpenError>>
open_in_editor(const AppState& state, std::optional<std::string> editor_type, std::filesystem::path path) {
  namespace editor = services::config::editor;
  auto config = editor::with_override(state.config->read([](const auto& c) { return c.editor; }), editor_type);
  auto opening = editor::open_file(std::move(config), std::move(path));
  co_return co_await std::move(opening);
}

std::expected<std::optional<std::filesystem::path>, db::DbError> folder_the_project_may_open(
    const db::Pool& pool, const db::models::Project& project, const std::string& folder) {
  namespace fs = std::filesystem;
  // A NUL byte would end the path early in the system calls, so such a folder skips this check.
  if (project.default_agent_working_dir && !project.default_agent_working_dir->empty() &&
      folder.find('\0') == std::string::npos) {
    std::error_code ec;
    // Resolves links and "..", so a link is judged by where it leads; a missing folder sets ec
    // instead of throwing.
    const fs::path target = fs::canonical(folder, ec);
    // Hands back the resolved path that was checked, not the text received.
    if (!ec && services::repo::lies_below_directory(target, *project.default_agent_working_dir)) return target;
  }
  return services::repo::path_in_registered_directory(pool, folder);
}

}  // namespace zq::server::routes
