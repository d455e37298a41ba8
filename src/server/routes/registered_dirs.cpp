/*
 * Decides whether a directory named in a request may be used, and answers with a ready 400 or
 * database error when it may not. Paths are resolved against the file system first and then
 * compared, either with a given root or with the registered directories in the database. A path
 * that does not exist yet is judged by the nearest parent that does. The two refusing coroutines
 * do this work in `blocking` and turn the outcome into a response afterwards; an empty optional
 * means the caller may go on.
 */
#include "server/routes/registered_dirs.h"

#include "server/error/api_error.h"
#include "server/routes/handler.h"
#include "services/app/repo/registered_directory.h"
#include "utils/fs/path.h"

#include <system_error>

namespace zq::server::routes {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

// Compares whole components, so "a/../b" is caught but a name such as "a..b" is not. It must run
// on the path as written, because resolving removes the ".." parts.
bool registered_dirs_has_dotdot(const fs::path& path) {
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

// The longest prefix of the absolute `path` that exists, canonical, joined
// with the rest as written; nothing when even that cannot be resolved.
std::optional<fs::path> registered_dirs_resolve(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  auto resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// Climbs from the path towards the root until something exists: for "/w/a/b" with only "/w" on
// disk the answer is "/w". It expects a resolved path, so that links in the existing part have
// been followed.
std::optional<fs::path> registered_dirs_existing_prefix(const fs::path& path) {
  std::error_code ec;
  for (auto p = path; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec)) return p;
    // The parent of a root is the root itself, so without this break the loop would never end.
    if (p == p.root_path()) break;
  }
  return std::nullopt;
}

}  // namespace

// The strings are taken by value because the coroutine may outlive the caller's arguments. The
// checks run from cheap to costly, and the database is asked only about an absolute, existing
// directory.
awaitable<std::optional<http::Response>> refuse_unregistered_dir(const AppState& state, std::string field,
                                                                 std::string dir) {
  enum class Judged { Inside, Relative, Missing, Outside };
  // The lambda refers to `dir` and `state`, which stay valid because this coroutine waits for it
  // before going on.
  auto op = blocking([&]() -> std::expected<Judged, db::DbError> {
    // A relative path would be read against the process's own directory.
    if (!fs::path(dir).is_absolute()) return Judged::Relative;
    std::error_code ec;
    // With the error code a directory that cannot be examined counts as missing instead of
    // throwing.
    if (!fs::is_directory(dir, ec)) return Judged::Missing;
    auto inside = services::repo::path_in_registered_directory(state.db.pool(), dir);
    if (!inside) return std::unexpected(inside.error());
    return inside->has_value() ? Judged::Inside : Judged::Outside;
  });
  auto judged = co_await std::move(op);
  if (!judged) co_return ApiError(judged.error()).into_response();
  switch (*judged) {
    case Judged::Inside:
      co_return std::nullopt;
    case Judged::Relative:
      co_return ApiError::bad_request(field + " must be an absolute path: " + dir).into_response();
    case Judged::Missing:
      co_return ApiError::bad_request(field + " is not an existing directory: " + dir).into_response();
    case Judged::Outside:
      break;
  }
  co_return ApiError::bad_request(field + " is outside every registered repository and workspace directory: " + dir)
      .into_response();
}

// Both sides are resolved before they are compared, so a link inside the root that leads elsewhere
// does not count as inside. If either cannot be resolved the answer is false.
bool lies_inside_existing_prefix(const fs::path& path, const fs::path& root) {
  if (registered_dirs_has_dotdot(path) || registered_dirs_has_dotdot(root)) return false;
  auto target = registered_dirs_resolve(path);
  auto base = registered_dirs_resolve(root);
  return target && base && utils::strip_path_prefix(*target, *base).has_value();
}

awaitable<std::optional<http::Response>> refuse_index_dir_outside(const AppState& state, std::string path,
                                                                  std::optional<std::string> root) {
  auto op = blocking([&]() -> std::expected<bool, db::DbError> {
    // A given root settles the question alone, without the database.
    if (root) return lies_inside_existing_prefix(path, *root);
    if (registered_dirs_has_dotdot(path)) return false;
    auto resolved = registered_dirs_resolve(path);
    auto prefix = resolved ? registered_dirs_existing_prefix(*resolved) : std::nullopt;
    if (!prefix) return false;
    // The registered-directory lookup gets the existing parent, not the path itself, since the
    // index directory may still have to be created.
    auto inside = services::repo::path_in_registered_directory(state.db.pool(), prefix->native());
    if (!inside) return std::unexpected(inside.error());
    return inside->has_value();
  });
  auto allowed = co_await std::move(op);
  if (!allowed) co_return ApiError(allowed.error()).into_response();
  if (!*allowed)
    co_return ApiError::bad_request("index directory is outside " +
                                    std::string(root ? "workspace_dir"
                                                     : "every registered repository and workspace directory") +
                                    ": " + path)
        .into_response();
  co_return std::nullopt;
}

}  // namespace zq::server::routes
