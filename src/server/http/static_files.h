// Files from disk as responses: one file with its content type and a single
// byte range, and a directory served under the request path. A directory
// never hands out anything outside itself: ".." segments are refused and the
// resolved file (symbolic links followed) must lie below the directory's own
// resolved path. Pure functions over the file system; thread-safe.
#pragma once

#include "server/http/router.h"

#include <filesystem>
#include <optional>

namespace zq::server::http {

// 200 with the whole file, 206 with the range the request names, or 416 for
// a range past the end; several ranges are answered with the whole file.
// Missing or unreadable: nothing.
std::optional<Response> serve_file(const Request& req, const std::filesystem::path& file, unsigned status = 200);

// GET and HEAD only (405 otherwise). A directory serves its index.html; a
// path that names no file gets the directory's index.html with status 404,
// or an empty 404 when there is none.
Handler serve_dir(std::filesystem::path root);

// The file below `root` that `request_path` names, or nothing when it names
// none or would leave `root`.
std::optional<std::filesystem::path> resolve_below(const std::filesystem::path& root, std::string_view request_path);

}  // namespace zq::server::http
