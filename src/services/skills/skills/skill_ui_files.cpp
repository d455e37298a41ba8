/*
 * Finds a skill's directories, keeps request paths inside a root, picks content types and builds
 * the Content-Security-Policy of a skill's page. Both directory look-ups share one search, which
 * checks the id before it is joined to any path, so callers may pass an unchecked one. The
 * manifest reader starts from that search too, and its list has the form the policy builder takes.
 * Nothing is cached: the environment and the file system are read again on each call.
 */
#include "services/skills/skills/skill_ui_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/process/companions.h"
#include "utils/process/env.h"

namespace zq::services::skills {

namespace fs = std::filesystem;

namespace {

// The candidates of the search, in order, for a checked id.
std::vector<fs::path> skill_ui_files_candidates(std::string_view skill_id) {
  std::vector<fs::path> out;
  out.push_back(utils::asset_dir() / "skills" / skill_id);
  if (auto home = utils::env::get("HOME")) out.push_back(fs::path(*home) / ".zelqo" / "extensions" / skill_id);
  // An empty directory has to be skipped: joined with the id it would give a relative path, which
  // resolves against the working directory.
  if (auto extensions = utils::skill_host_extensions_dir(); !extensions.empty()) out.push_back(extensions / skill_id);
  // Never the process's working directory: a cloned repository is no source of pages.
  return out;
}

std::optional<fs::path> skill_ui_files_first_dir(std::string_view skill_id, std::string_view below) {
  if (!is_skill_directory_name(skill_id)) return std::nullopt;
  for (auto candidate : skill_ui_files_candidates(skill_id)) {
    // Joined only when there is something to join, since appending an empty path would add a
    // trailing slash to the result. With "ui", a candidate that lacks this folder is passed over,
    // so the UI root can come from a later place than the extension root.
    if (!below.empty()) candidate /= below;
    std::error_code ec;
    // The error_code form returns false where the other would throw, so a candidate that cannot be
    // examined counts as absent.
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool skill_ui_files_has(const std::vector<std::string>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

}  // namespace

bool is_skill_directory_name(std::string_view skill_id) {
  // The set of refused characters is given its length, 3, because a plain literal would end at the
  // NUL and leave it out. Only the exact names "." and ".." are refused; an id such as "a..b"
  // passes.
  return !skill_id.empty() && skill_id != "." && skill_id != ".." &&
         skill_id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<fs::path> resolve_skill_extension_root(std::string_view skill_id) {
  return skill_ui_files_first_dir(skill_id, "");
}

std::optional<fs::path> resolve_skill_ui_root(std::string_view skill_id) {
  return skill_ui_files_first_dir(skill_id, "ui");
}

std::optional<fs::path> safe_subpath(const fs::path& root, std::string_view request) {
  // System calls end a path at the first NUL, so the path opened would differ from the one
  // checked. The slashes are dropped next because joining an absolute path replaces the root: root
  // / "/x" is "/x".
  if (request.find('\0') != std::string_view::npos) return std::nullopt;
  while (request.starts_with('/')) request.remove_prefix(1);
  std::error_code ec;
  const auto canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // Resolves links and ".." before the comparison and fails for an entry that does not exist. The
  // root is canonical as well, so both sides are compared in the same form; an empty request gives
  // the root itself.
  auto target = fs::canonical(root / request, ec);
  if (ec) return std::nullopt;
  if (!utils::strip_path_prefix(target, canonical_root)) return std::nullopt;
  return target;
}

std::string_view content_type_for(const fs::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
  }};
  // Only the last extension counts, with its dot: "a.tar.gz" gives ".gz", while ".html" has none.
  // The size check skips both no extension and the bare dot of "name.".
  const std::string dotted = path.extension().string();
  if (dotted.size() > 1) {
    const std::string_view extension = std::string_view(dotted).substr(1);
    for (const auto& [ext, type] : kTypes)
      if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<std::vector<std::string>> read_capabilities_from_manifest(std::string_view skill_id) {
  auto root = resolve_skill_extension_root(skill_id);
  if (!root) return std::nullopt;
  // Only the first directory found is asked; a manifest in a later candidate is not looked for.
  auto text = utils::read_file(*root / "zelqo.plugin.json");
  if (!text) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
  // "nothing".
  auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
  auto listed = manifest.find("capabilities");
  if (listed == manifest.end() || !listed->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& c : *listed)
    if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}

std::string build_csp_for_capabilities(const std::vector<std::string>& capabilities, std::string_view frame_ancestor) {
  // "canvas-editor" implies the other four, so listing them beside it changes nothing. The names
  // only select fixed text and are never copied into the policy, so unknown ones have no effect.
  const bool canvas = skill_ui_files_has(capabilities, "canvas-editor");
  const bool wasm = canvas || skill_ui_files_has(capabilities, "wasm");
  const bool images = canvas || skill_ui_files_has(capabilities, "external-images");
  const bool sockets = canvas || skill_ui_files_has(capabilities, "websocket");
  const bool workers = canvas || skill_ui_files_has(capabilities, "worker");
  std::string csp = "default-src 'self'; script-src 'self' 'unsafe-inline'";
  if (wasm) csp += " 'wasm-unsafe-eval'";
  if (canvas) csp += " 'unsafe-eval' https:";
  csp += "; style-src 'self' 'unsafe-inline'";
  if (canvas) csp += " https:";
  csp += "; img-src 'self' data: blob:";
  if (images) csp += " https:";
  csp += "; connect-src 'self' https: http://127.0.0.1:* http://localhost:*";
  if (sockets) csp += " ws://127.0.0.1:* ws://localhost:* wss:";
  // Closes connect-src. Each optional directive after it brings its own leading space and closing
  // ";", so any subset of them joins up correctly.
  csp += ";";
  if (workers) csp += " worker-src 'self' blob:;";
  if (canvas) csp += " frame-src 'self' blob:;";
  if (workers) csp += " child-src 'self' blob:;";
  if (canvas) csp += " font-src 'self' data: blob: https:;";
  csp += " frame-ancestors ";
  // Inserted unchanged, so the caller must pass a single valid source without a ";".
  csp += frame_ancestor;
  // Leaving out allow-same-origin is what gives the page an origin of its own.
  csp += "; sandbox allow-scripts allow-forms allow-popups allow-modals";
  return csp;
}

}  // namespace zq::services::skills
