#include "server/routes/filesystem.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "services/files/filesystem/filesystem_service.h"

namespace zq::server::routes::filesystem {

namespace {

using boost::asio::awaitable;
using services::filesystem::FilesystemError;
using services::filesystem::FilesystemService;
using namespace std::chrono_literals;

constexpr auto kSoftLimit = 800ms;
constexpr auto kHardLimit = 1200ms;
constexpr std::size_t kDepthBelowPath = 3;
constexpr std::size_t kDepthBelowUsualPlaces = 4;

struct ListDirectoryQuery {
  std::optional<std::string> path;  // none: the home directory, or the usual places
};
BOOST_DESCRIBE_STRUCT(ListDirectoryQuery, (), (path))

// The answer to a `path` that must not be listed: one holding NUL, or a
// relative one, which would resolve against the backend's own directory. An
// empty path is a given path the listing itself reports as missing.
std::optional<http::Response> refuse_path(const std::optional<std::string>& path) {
  if (auto refusal = refuse_nul({{"path", path}})) return refusal;
  if (path && !path->empty() && !std::filesystem::path(*path).is_absolute())
    return ApiError::bad_request("Path must be absolute: " + *path).into_response();
  return std::nullopt;
}

http::Response failed(const FilesystemError& e) {
  if (e.kind == FilesystemError::Kind::Io) spdlog::error("{}", e.to_string());
  return refused(e.to_string());
}

awaitable<http::Response> list_directory(const AppState&, http::Request& req) {
  auto query = http::query<ListDirectoryQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_path(query->path)) co_return std::move(*refusal);
  auto work = blocking([&] { return FilesystemService().list_directory(query->path); });
  auto listed = co_await std::move(work);
  if (!listed) co_return failed(listed.error());
  co_return ok(std::move(*listed));
}

awaitable<http::Response> list_git_repos(const AppState& state, http::Request& req) {
  auto query = http::query<ListDirectoryQuery>(req);
  if (!query) co_return std::move(query.error());
  if (auto refusal = refuse_path(query->path)) co_return std::move(*refusal);
  const FilesystemService service;
  std::expected<services::filesystem::GitReposResponse, FilesystemError> found;
  if (!query->path) {
    // A walk past the hard limit is the deployment's, like every background task of a request.
    auto search = service.list_common_git_repos(kDepthBelowUsualPlaces, kSoftLimit, kHardLimit, *state.background);
    found = co_await std::move(search);
  } else {
    const std::filesystem::path dir(*query->path);
    auto check = blocking([&] { return service.verify_directory(dir); });
    if (auto verified = co_await std::move(check); !verified) co_return failed(verified.error());
    auto search =
        service.list_git_repos_with_timeout({dir}, kDepthBelowPath, kSoftLimit, kHardLimit, *state.background);
    found = co_await std::move(search);
  }
  if (!found) co_return failed(found.error());
  co_return ok(std::move(*found));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/filesystem/directory", bind<list_directory>(state));
  r.get("/filesystem/git-repos", bind<list_git_repos>(state));
  return r;
}

}  // namespace zq::server::routes::filesystem
