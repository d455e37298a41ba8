// Where a skill's files are found and how its page is served: the skill's
// directory and its UI directory, a request path kept inside a root, the
// content type of a served file, and the Content-Security-Policy built from
// the capabilities the skill declares. Stateless; the look-ups read the file
// system and HOME, and may run on any thread (on the blocking pool).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::skills {

// Whether `skill_id` can name one directory: not empty, "." or "..", and
// without "/", "\" or NUL.
bool is_skill_directory_name(std::string_view skill_id);

// The first existing directory among <data dir>/skills/<id>,
// $HOME/.zelqo/extensions/<id>, <skill host's extensions dir>/<id> and
// <current dir>/.zelqo/extensions/<id>; the UI root is the first of those
// joined with "ui". Nothing for an id that names no single directory.
std::optional<std::filesystem::path> resolve_skill_extension_root(std::string_view skill_id);
std::optional<std::filesystem::path> resolve_skill_ui_root(std::string_view skill_id);

// The canonical path of an existing entry inside `root` that `request` (its
// leading "/" dropped) names, links and ".." resolved; nothing when it does
// not exist or lies outside the canonical root.
std::optional<std::filesystem::path> safe_subpath(const std::filesystem::path& root, std::string_view request);

// By the exact, case-sensitive extension; "application/octet-stream" for any
// other or none.
std::string_view content_type_for(const std::filesystem::path& path);

// The string elements of the "capabilities" array of the skill's
// zelqo.plugin.json; nothing without a skill directory, a readable JSON
// object or such an array.
std::optional<std::vector<std::string>> read_capabilities_from_manifest(std::string_view skill_id);

// The policy of a skill's page; only "canvas-editor", "wasm",
// "external-images", "websocket" and "worker" widen it. The page may be
// framed by `frame_ancestor` alone (the web UI's origin) and runs sandboxed,
// in an origin of its own that no other page shares.
std::string build_csp_for_capabilities(const std::vector<std::string>& capabilities, std::string_view frame_ancestor);

}  // namespace zq::services::skills
