// Opening a folder or file in the user's editor for the project, repository
// and attempt routes: the settings' editor, overridden for one call by the
// request's editor type, launched on the path (or, in remote mode, the URL
// that opens it). Reads the settings under their read lock only to copy the
// editor; safe from any runtime thread.
#pragma once

#include "db/error.h"
#include "db/models/project.h"
#include "db/pool.h"
#include "server/app_state.h"
#include "services/app/config/editor/editor_open_error.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zq::server::routes {

// The body of the project and repository routes (JSON null: no record).
struct OpenEditorRequest {
  std::optional<std::string> editor_type;    // an EditorType text overrides the settings' editor
  std::optional<std::string> git_repo_path;  // the project route's folder to open
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(OpenEditorRequest, (), (editor_type, git_repo_path))

// The reply of every open-editor route.
struct OpenEditorResponse {
  std::optional<std::string> url;  // remote mode only
};
BOOST_DESCRIBE_STRUCT(OpenEditorResponse, (), (url))

// The editor URL in remote mode; nothing once the editor was started.
boost::asio::awaitable<std::expected<std::optional<std::string>, services::config::editor::EditorOpenError>>
open_in_editor(const AppState& state, std::optional<std::string> editor_type, std::filesystem::path path);

// `folder` when, canonical, it lies inside a registered repository, a
// workspace directory or the project's own working directory: editors write
// into the folder they open. Nothing for any other folder, or one that does
// not exist. Blocking (database and file system).
std::expected<std::optional<std::filesystem::path>, db::DbError> folder_the_project_may_open(
    const db::Pool& pool, const db::models::Project& project, const std::string& folder);

// What the success log lines append: " (remote mode)" when a URL came back.
inline std::string_view remote_mode_suffix(const std::optional<std::string>& url) {
  return url ? " (remote mode)" : "";
}

}  // namespace zq::server::routes
