// The embedding cache: vectors a client already fetched, stored and handed
// back as the text it sent; nothing here computes or reads a vector.
#include "db/models/memory.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"

namespace zq::server::routes::memory {

namespace {

struct MemoryEmbeddingCacheBody {
  std::string provider;
  std::string model;
  std::optional<std::string> provider_key;  // absent, null and "" are one key
  std::string hash;
  std::string embedding;
  // Passed to the store as received; it is not compared with the length of the embedding.
  std::optional<std::int64_t> dims;
};
BOOST_DESCRIBE_STRUCT(MemoryEmbeddingCacheBody, (), (provider, model, provider_key, hash, embedding, dims))

// A lookup always uses the empty provider key.
struct MemoryEmbeddingCacheLookupQuery {
  std::string provider;
  std::string model;
  std::string hash;
};
BOOST_DESCRIBE_STRUCT(MemoryEmbeddingCacheLookupQuery, (), (provider, model, hash))

}  // namespace

// Stores one vector under provider, model, provider key and hash, and replies with an empty
// success.
awaitable<http::Response> cache_embedding(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryEmbeddingCacheBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] {
    // value_or folds an absent or null provider_key into "", the same key a client gets by sending
    // an empty string.
    return db::models::put_cached_embedding(state.db.pool(), body->provider, body->model,
                                            body->provider_key.value_or(""), body->hash, body->embedding, body->dims);
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

// Replies with whatever the cache query returned; only a database error turns into an error reply.
awaitable<http::Response> lookup_embedding_cache(const AppState& state, http::Request& req) {
  auto q = http::query<MemoryEmbeddingCacheLookupQuery>(req);
  if (!q) co_return std::move(q.error());
  // The fixed "" must stay equal to the default cache_embedding uses for an absent provider_key,
  // or entries stored without a key would no longer be found.
  auto op = blocking([&] { return db::models::get_cached_embedding(state.db.pool(), q->provider, q->model, "", q->hash); });
  auto found = co_await std::move(op);
  if (!found) co_return ApiError(found.error()).into_response();
  co_return ok(std::move(*found));
}

// Takes no filter from the request, so one call clears the cache for every provider and model. The
// reply carries the count that the delete returned.
awaitable<http::Response> clear_embedding_cache(const AppState& state, http::Request&) {
  auto op = blocking([&] { return db::models::clear_cached_embeddings(state.db.pool()); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(MemoryDeletedCount{*deleted});
}

}  // namespace zq::server::routes::memory
