#include "server/routes/models.h"

#include "executors/models/model_registry.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"

namespace zq::server::routes::models {

using boost::asio::awaitable;
using executors::BaseCodingAgent;
using executors::ModelInfo;
using executors::ModelRegistry;
using executors::ModelRegistryError;

struct ListModelsQuery {
  std::optional<BaseCodingAgent> executor;
};
BOOST_DESCRIBE_STRUCT(ListModelsQuery, (), (executor))

struct AddModelRequest {
  BaseCodingAgent executor{};
  std::string model_id;
  std::string display_name;
};
BOOST_DESCRIBE_STRUCT(AddModelRequest, (), (executor, model_id, display_name))

struct DeleteModelQuery {
  BaseCodingAgent executor{};
  std::string model_id;
};
BOOST_DESCRIBE_STRUCT(DeleteModelQuery, (), (executor, model_id))

namespace {

ApiError model_error(const ModelRegistryError& e) {
  using Kind = ModelRegistryError::Kind;
  switch (e.kind) {
    case Kind::CannotDeleteBuiltin: return ApiError::forbidden(e.message);
    case Kind::Io:
    case Kind::Json: return ApiError::internal(e.message);
    default: return ApiError::bad_request(e.message);
  }
}

awaitable<http::Response> list_models(const AppState&, http::Request& req) {
  auto q = http::query<ListModelsQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto registry = ModelRegistry::get_cached();
  if (q->executor) co_return ok(registry.models_for_executor(*q->executor));
  std::vector<ModelInfo> all;
  for (const auto& [agent, list] : registry.models) all.insert(all.end(), list.begin(), list.end());
  co_return ok(std::move(all));
}

awaitable<http::Response> add_model(const AppState&, http::Request& req) {
  auto body = http::json_body<AddModelRequest>(req);
  if (!body) co_return std::move(body.error());
  ModelInfo model{body->model_id, body->display_name, false, false};
  auto op = blocking([&] {
    return ModelRegistry::apply_change([&](ModelRegistry& r) { return r.add_model(body->executor, model); });
  });
  auto changed = co_await std::move(op);
  if (!changed) co_return model_error(changed.error()).into_response();
  co_return ok(std::move(model));
}

awaitable<http::Response> delete_model(const AppState&, http::Request& req) {
  auto q = http::query<DeleteModelQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] {
    return ModelRegistry::apply_change([&](ModelRegistry& r) { return r.remove_model(q->executor, q->model_id); });
  });
  auto changed = co_await std::move(op);
  if (!changed) co_return model_error(changed.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/models", bind<list_models>(state)).post("/models", bind<add_model>(state)).del("/models", bind<delete_model>(state));
  return r;
}

}  // namespace zq::server::routes::models
