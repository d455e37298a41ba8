// The storage routes: a skill's values under its keys, as text, each key one
// percent-decoded path segment.
#include "db/models/skill_storage.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

namespace zq::server::routes::skills {

using db::models::SkillStorage;

struct StorageValuePayload {
  std::string value;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(StorageValuePayload, (), (value))

namespace {

struct StorageKey {
  std::string skill_id;
  std::string key;
};

std::expected<StorageKey, http::Response> storage_key_of(const http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) return std::unexpected(std::move(skill_id.error()));
  auto key = http::path_text(req, "key");
  if (!key) return std::unexpected(std::move(key.error()));
  return StorageKey{std::move(*skill_id), std::move(*key)};
}

}  // namespace

awaitable<http::Response> list_storage_keys(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&] { return SkillStorage::list_keys(state.db.pool(), *skill_id); });
  auto keys = co_await std::move(op);
  if (!keys) co_return ApiError(keys.error()).into_response();
  co_return ok(std::move(*keys));
}

awaitable<http::Response> get_storage_value(const AppState& state, http::Request& req) {
  auto at = storage_key_of(req);
  if (!at) co_return std::move(at.error());
  auto op = blocking([&] { return SkillStorage::get(state.db.pool(), at->skill_id, at->key); });
  auto value = co_await std::move(op);
  if (!value) co_return ApiError(value.error()).into_response();
  co_return ok(std::move(*value));
}

awaitable<http::Response> set_storage_value(const AppState& state, http::Request& req) {
  auto at = storage_key_of(req);
  if (!at) co_return std::move(at.error());
  auto body = http::json_body<StorageValuePayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return SkillStorage::set(state.db.pool(), at->skill_id, at->key, body->value); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> delete_storage_value(const AppState& state, http::Request& req) {
  auto at = storage_key_of(req);
  if (!at) co_return std::move(at.error());
  auto op = blocking([&] { return SkillStorage::delete_(state.db.pool(), at->skill_id, at->key); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::skills
