/*
 * Opens a path in the configured editor, either by handing back a URL for a remote host or by
 * starting a local launcher. open_file tries the URL first; only without one does it update the
 * workspace's extension list, resolve the command and spawn it. Problems with the extension list
 * are logged and do not stop the launch, whereas resolution and spawn errors are returned to the
 * caller.
 */
#include "services/app/config/editor/open_file.h"

#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

#include "services/app/config/editor/editor_command.h"
#include "utils/fs/file_replace.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::config::editor {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// This list drives two things: the remote URL form and whether open_file recommends the extension.
// Adding an editor here turns on both.
std::optional<std::string_view> vscode_scheme(EditorType type) {
  switch (type) {
    case EditorType::VS_CODE: return "vscode";
    case EditorType::VS_CODE_INSIDERS: return "vscode-insiders";
    case EditorType::CURSOR: return "cursor";
    case EditorType::WINDSURF: return "windsurf";
    case EditorType::GOOGLE_ANTIGRAVITY: return "antigravity";
    default: return std::nullopt;
  }
}

// Whether `p`, its links followed as far as they exist, stays below `root`.
bool stays_inside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  const auto resolved = fs::weakly_canonical(p, ec);
  if (ec) return false;
  // Compares whole path components, so with root /w/app the path /w/app2/x is outside although its
  // text starts the same. The root must already be canonical, or the comparison would fail on
  // links within it.
  auto [r, q] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return r == root.end();
}

}  // namespace

std::optional<std::string> remote_url(const EditorConfig& config, const fs::path& path) {
  if (!config.remote_ssh_host) return std::nullopt;
  const std::string user = config.remote_ssh_user ? *config.remote_ssh_user + "@" : "";
  const std::string where = utils::utf8_lossy(path.native());
  if (auto scheme = vscode_scheme(config.editor_type)) {
    std::error_code ec;
    // Looks at this machine's file system. A path that does not exist here gets no suffix.
    const bool file = fs::is_regular_file(path, ec);
    return std::string(*scheme) + "://vscode-remote/ssh-remote+" + user + *config.remote_ssh_host + where +
           (file ? ":1:1" : "");
  }
  if (config.editor_type == EditorType::ZED) return "zed://ssh/" + user + *config.remote_ssh_host + where;
  return std::nullopt;
}

void ensure_extension_recommended(const fs::path& dir) {
  std::error_code ec;
  // open_file may pass a single file, for which there is no workspace to update.
  if (!fs::is_directory(dir, ec)) return;
  const fs::path vscode = dir / ".vscode";
  const fs::path file = vscode / "extensions.json";
  const fs::path root = fs::canonical(dir, ec);
  // Agents write this directory: a link must not make us read or write elsewhere.
  if (ec || !stays_inside(root, vscode) || !stays_inside(root, file)) {
    spdlog::warn("Failed to write extensions.json: {} leads outside {}", file.string(), dir.string());
    return;
  }

  ordered_json doc = ordered_json::object();
  // Looks at the entry itself without following it, so a dangling link counts as present. Opening
  // it then fails and the function returns without writing.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      spdlog::warn("Failed to read extensions.json: {}", file.string());
      return;
    }
    // The false argument makes bad input come back as a discarded value instead of an exception.
    // An empty file is discarded too and so stays untouched, while a lone null is treated as an
    // empty object.
    doc = ordered_json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) {
      // Comments, trailing commas or another shape: the user's file stays as it is.
      spdlog::warn("Failed to parse extensions.json, leaving it unchanged: {}", file.string());
      return;
    }
    if (doc.is_null()) doc = ordered_json::object();
  }
  // Indexing creates the member as null when it is missing, and the next line makes it an array.
  // The reference points into doc, so the later push_back changes the document that is written.
  auto& list = doc["recommendations"];
  if (!list.is_array()) list = ordered_json::array();
  // Returning here, before any write, keeps the file's own formatting when the extension is
  // already listed.
  for (const auto& item : list)
    if (item.is_string() && item.get_ref<const std::string&>() == kExtensionId) return;
  list.push_back(kExtensionId);

  fs::create_directories(vscode, ec);
  if (ec) {
    spdlog::warn("Failed to create .vscode directory: {}", ec.message());
    return;
  }
  // Rewrites the whole document with two-space indents; key order survives because the document is
  // an ordered_json. The replace handler keeps dump from throwing on invalid UTF-8.
  const auto text = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  if (auto written = utils::replace_file(file, text, {.keep_mode = true, .new_mode = 0644}); !written)
    spdlog::warn("Failed to write extensions.json: {}", written.error().what());
}

boost::asio::awaitable<std::expected<std::optional<std::string>, EditorOpenError>> open_file(EditorConfig config,
                                                                                              fs::path path) {
  // Returns before anything local is touched: with a URL, no extension file is written and no
  // command is resolved.
  if (auto url = remote_url(config, path)) co_return std::move(url);
  if (vscode_scheme(config.editor_type)) ensure_extension_recommended(path);
  // Passes a copy, since the launch error below still needs config.editor_type.
  auto op = resolve_command(config);
  auto resolved = co_await std::move(op);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  utils::SpawnOptions launch{.argv = {resolved->executable.string()},
                             .stdin_mode = utils::StdioMode::inherit,
                             .stdout_mode = utils::StdioMode::inherit,
                             .stderr_mode = utils::StdioMode::inherit};
  // The path goes last, after the editor's own arguments: a custom command "edit -w" starts as
  // edit -w /w/app.
  launch.argv.insert(launch.argv.end(), resolved->args.begin(), resolved->args.end());
  launch.argv.push_back(path.string());
  auto executor = co_await boost::asio::this_coro::executor;
  if (auto started = utils::spawn_detached(launch, executor); !started)
    co_return std::unexpected(EditorOpenError::launch_failed(utils::utf8_lossy(resolved->executable.native()),
                                                            started.error().message(), config.editor_type));
  // An empty optional means the launcher was started, which sets it apart from a URL the caller
  // still has to open.
  co_return std::nullopt;
}

}  // namespace zq::services::config::editor
