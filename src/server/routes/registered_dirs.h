// The checks of the directories a memory, knowledge-graph or skill request
// names before anything walks, reads or writes there: an existing directory must
// lie inside a registered repository or workspace directory, and a directory
// derived from or given beside it must lie inside it. Paths that do not exist
// yet are judged on their longest existing prefix. Blocking checks run on the
// blocking pool; no state.
#pragma once

#include "server/app_state.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zq::server::routes {

// 400 "`field` is outside every registered repository and workspace
// directory: `dir`" when `dir` lies outside them, and 400 when it is
// relative or no existing directory (it is never created); a database
// failure as its error. Nothing when it lies inside one.
boost::asio::awaitable<std::optional<http::Response>> refuse_unregistered_dir(const AppState& state,
                                                                              std::string field, std::string dir);

// Whether `path`, without a ".." component, lies at or below `root` once the
// longest existing prefix of each is made canonical.
bool lies_inside_existing_prefix(const std::filesystem::path& path, const std::filesystem::path& root);

// 400 "index directory is outside workspace_dir: `path`" unless `path` lies
// inside `root` as lies_inside_existing_prefix judges; without `root`, 400
// unless the longest existing prefix of `path` lies inside a registered
// directory.
boost::asio::awaitable<std::optional<http::Response>> refuse_index_dir_outside(const AppState& state,
                                                                               std::string path,
                                                                               std::optional<std::string> root);

}  // namespace zq::server::routes
