#include "server/routes/open_editor.h"

#include "services/config/editor/editor_command.h"
#include "services/config/editor/open_file.h"
#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "utils/path.h"
#include "utils/text.h"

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
  std::error_code ec;
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  const fs::path target = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  auto below = [&](const std::string& root) {
    std::error_code root_ec;
    const fs::path canonical_root = fs::canonical(root, root_ec);
    return !root_ec && utils::strip_path_prefix(target, canonical_root).has_value();
  };
  if (project.default_agent_working_dir && !project.default_agent_working_dir->empty() &&
      below(*project.default_agent_working_dir))
    return target;
  auto repos = db::models::Repo::list_all(pool);
  if (!repos) return std::unexpected(std::move(repos.error()));
  for (const auto& repo : *repos)
    if (below(repo.path)) return target;
  auto workspace = db::models::Workspace::resolve_container_ref(pool, utils::utf8_lossy(target.native()));
  if (workspace) return target;
  if (workspace.error().kind() != db::DbErrorKind::RowNotFound) return std::unexpected(std::move(workspace.error()));
  return std::nullopt;
}

}  // namespace zq::server::routes
