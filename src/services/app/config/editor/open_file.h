// Opening a directory or file in the user's editor: an editor URL when the
// settings name an SSH host and the editor has a URL form, otherwise the
// editor's launcher started with the path (after the application's extension
// is recommended in a VS Code family workspace). Holds no lock; the settings'
// editor is copied out by the caller.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/app/config/editor/editor_open_error.h"
#include "services/app/config/editor_config.h"

namespace zq::services::config::editor {

inline constexpr std::string_view kExtensionId = "tessaviro.zelqo";

// Nothing without an SSH host or for an editor without a URL form
// (IntelliJ, Xcode, custom). A path naming a regular file here gains ":1:1"
// in the VS Code family's URLs.
std::optional<std::string> remote_url(const EditorConfig& config, const std::filesystem::path& path);

// Lists the extension in `dir`/.vscode/extensions.json, keeping everything
// else in the file. Never fails: failures are logged. A file that is not
// plain JSON (comments, say) is left as it is, and so is one that
// .vscode or a link would put outside `dir`.
void ensure_extension_recommended(const std::filesystem::path& dir);

// The editor URL, or nothing once the launcher started (it is not waited for).
boost::asio::awaitable<std::expected<std::optional<std::string>, EditorOpenError>> open_file(
    EditorConfig config, std::filesystem::path path);

}  // namespace zq::services::config::editor
