// Memory's counts and mode, and the switch between file and vector mode:
// vector mode only for a provider that passes the readiness checks; the
// mode and provider are stored, the vector plugin configured, and the skill
// host reloads its plugins so its memory slot follows the stored mode.
#include "db/models/memory.h"
#include "db/models/memory_entry.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"
#include "server/routes/memory/memory_mode.h"
#include "services/skills/skills/memory_plugin.h"
#include "services/skills/skills/skill_host_manager.h"

namespace zq::server::routes::memory {

using db::models::MemoryModeKind;
using db::models::MemoryModeStatus;

namespace {

// The stored settings and counts, before readiness is known.
struct ModeStored {
  // True only when the stored mode is exactly "vector".
  bool vector = false;
  // As stored, blanks included; the readiness check trims it for its look-ups.
  std::optional<std::string> provider;
  db::models::MemoryStatus counts;
  std::int64_t entries_with_embeddings = 0;
};

// Puts one space between the texts and none at the ends, so a refusal for several reasons reads as
// consecutive sentences. An empty list gives an empty string.
std::string mode_joined(const std::vector<std::string>& failures) {
  std::string out;
  for (const auto& f : failures) out += (out.empty() ? "" : " ") + f;
  return out;
}

}  // namespace

// Reads the settings and counts in one blocking step, then evaluates readiness. The first read
// that fails ends the whole load, so a caller never gets a partly filled status.
awaitable<std::expected<MemoryModeStatus, ApiError>> load_memory_mode_status(const AppState& state) {
  auto op = blocking([&]() -> std::expected<ModeStored, ApiError> {
    const auto& pool = state.db.pool();
    auto mode = db::models::get_memory_meta(pool, db::models::kMemoryModeKey);
    if (!mode) return std::unexpected(ApiError::internal("Failed to load memory mode: " + mode.error().message()));
    auto provider = db::models::get_memory_meta(pool, db::models::kMemoryVectorProviderKey);
    if (!provider)
      return std::unexpected(ApiError::internal("Failed to load vector provider: " + provider.error().message()));
    auto counts = db::models::MemoryStatus::load(pool);
    if (!counts) return std::unexpected(ApiError(counts.error()));
    auto embedded = db::models::MemoryEntry::count_with_embeddings(pool);
    if (!embedded) return std::unexpected(ApiError(embedded.error()));
    // A missing mode and any other spelling, such as "Vector" or " vector", count as file mode.
    return ModeStored{.vector = *mode == "vector",
                      .provider = std::move(*provider),
                      .counts = *counts,
                      .entries_with_embeddings = *embedded};
  });
  auto stored = co_await std::move(op);
  if (!stored) co_return std::unexpected(stored.error());
  // Readiness of the stored provider, in file mode too.
  auto evaluating = evaluate_vector_readiness(state, stored->provider);
  // Can send a live request to the provider, so merely reading the mode may wait on the network. A
  // check that does not pass only ends up in readiness_failures, whereas an error, such as a
  // credential that cannot be decrypted, fails the status.
  auto readiness = co_await std::move(evaluating);
  if (!readiness) co_return std::unexpected(readiness.error());
  co_return MemoryModeStatus{
      .mode = stored->vector ? MemoryModeKind::vector : MemoryModeKind::file,
      .active_plugin_id = std::string(stored->vector ? services::skills::kVectorMemoryPlugin
                                                     : services::skills::kFileMemoryPlugin),
      .selected_provider_id = stored->provider,
      .text_ready = true,
      .vector_ready = readiness->ok,
      .total_entries = stored->counts.total_entries,
      .entries_with_embeddings = stored->entries_with_embeddings,
      .total_chunks = stored->counts.total_chunks,
      .chunks_with_embeddings = stored->counts.chunks_with_embeddings,
      .readiness_failures = std::move(readiness->failures)};
}

// Counts only: unlike get_memory_mode, it never contacts the provider.
awaitable<http::Response> get_status(const AppState& state, http::Request&) {
  auto op = blocking([&] { return db::models::MemoryStatus::load(state.db.pool()); });
  auto status = co_await std::move(op);
  if (!status) co_return ApiError(status.error()).into_response();
  co_return ok(std::move(*status));
}

awaitable<http::Response> get_memory_mode(const AppState& state, http::Request&) {
  auto loading = load_memory_mode_status(state);
  auto status = co_await std::move(loading);
  if (!status) co_return status.error().into_response();
  co_return ok(std::move(*status));
}

// Works in a fixed order: readiness, stored settings, plugin reload, fresh status. A refusal in
// the first step leaves everything as it was; a failure after the writes does not undo them.
awaitable<http::Response> update_memory_mode(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::UpdateMemoryModeBody>(req);
  if (!body) co_return std::move(body.error());
  const bool vector = body->mode == MemoryModeKind::vector;
  std::string provider_id;
  // File mode skips this block, so a provider_id in the body is ignored then and the stored
  // provider is kept for a later switch back.
  if (vector) {
    // Without a provider_id in the body, the stored provider is evaluated.
    auto evaluating = evaluate_vector_readiness(state, std::move(body->provider_id));
    auto readiness = co_await std::move(evaluating);
    if (!readiness) co_return readiness.error().into_response();
    if (!readiness->ok) co_return ApiError::bad_request(mode_joined(readiness->failures)).into_response();
    // Guards the dereference below, as the id is optional in the response type even when ok is
    // set.
    if (!readiness->provider_id) co_return ApiError::bad_request("Vector mode requires a provider_id.").into_response();
    provider_id = std::move(*readiness->provider_id);
  }
  // Each write commits on its own: a later failure leaves the earlier ones.
  auto op = blocking([&]() -> std::expected<void, ApiError> {
    const auto& pool = state.db.pool();
    if (vector) {
      // Provider and plugin come before the mode. If either write fails, the old mode still stands
      // and vector mode is not switched on with an unfinished setup.
      if (auto stored = db::models::set_memory_meta(pool, db::models::kMemoryVectorProviderKey, provider_id); !stored)
        return std::unexpected(ApiError::internal("Failed to store vector provider: " + stored.error().message()));
      if (auto configured = services::skills::configure_vector_memory(pool, provider_id); !configured)
        return std::unexpected(ApiError(configured.error()));
    }
    if (auto stored = db::models::set_memory_meta(pool, db::models::kMemoryModeKey, vector ? "vector" : "file");
        !stored)
      return std::unexpected(ApiError::internal("Failed to persist memory mode: " + stored.error().message()));
    return {};
  });
  auto written = co_await std::move(op);
  if (!written) co_return written.error().into_response();

  // Looked up only after the writes, so without a host the answer is a 500 while the new mode is
  // already stored.
  auto manager = state.skill_host->manager();
  if (!manager)
    co_return ApiError::internal(services::skills::SkillError::not_started().message()).into_response();
  // Has to follow the writes, since the memory slot is taken from the stored mode.
  auto reloading = services::skills::reload_memory_slot(state.db.pool(), *manager);
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) co_return ApiError::internal("Failed to reload plugins: " + reloaded.error().message()).into_response();

  // Evaluates readiness anew for the answer, so a switch to vector mode probes the provider a
  // second time. The vector_ready reported comes from this second look, not from the one that
  // allowed the switch.
  auto loading = load_memory_mode_status(state);
  auto status = co_await std::move(loading);
  if (!status) co_return status.error().into_response();
  co_return ok(std::move(*status));
}

}  // namespace zq::server::routes::memory
