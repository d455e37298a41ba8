#include "server/middleware/model_loaders.h"

#include "server/http/extract.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace zq::server::middleware::detail {

std::expected<utils::Uuid, http::Response> loader_id(const http::Request& req) {
  if (req.params.size() != 1)
    return std::unexpected(http::Response::text(
        400, fmt::format("Wrong number of path arguments. Expected 1 but got {}", req.params.size())));
  return http::path_uuid(req, req.params.front().first);
}

http::Response loader_not_found(const LoaderTexts& texts, const utils::Uuid& id) {
  spdlog::warn(fmt::runtime(texts.not_found), id.to_string());
  return http::Response::empty(404);
}

http::Response loader_failed(const LoaderTexts& texts, const utils::Uuid& id, const db::DbError& e) {
  spdlog::error(fmt::runtime(texts.failure), id.to_string(), e.to_string());
  return http::Response::empty(500);
}

}  // namespace zq::server::middleware::detail
