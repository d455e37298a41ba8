/*
 * Takes the deployment's one migration slot, runs the migration as a background task and turns its
 * result into the reply. The handler and the task share a heap-held optional, which the task fills
 * at its end and the handler reads after waiting. The claim moves into the task, so the slot stays
 * taken for as long as the run goes on, even if the handler is gone.
 */
#include "server/routes/migration.h"

#include <boost/asio/this_coro.hpp>

#include <expected>
#include <memory>
#include <optional>

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote_relay.h"
#include "services/remote/migration/migration_service.h"

namespace zq::server::routes::migration {

using boost::asio::awaitable;
namespace mig = services::migration;

namespace {

using MigrationOutcome = std::expected<mig::MigrationReport, mig::MigrationError>;

// The run as a task of its own: a caller that leaves does not cut it off
// between the service's answer and the bookkeeping. It holds the slot.
awaitable<void> migration_run([[maybe_unused]] mig::MigrationSlot::Claim claim, mig::MigrationService service,
                              utils::Uuid organization_id, std::set<utils::Uuid> selection,
                              std::shared_ptr<std::optional<MigrationOutcome>> outcome) {
  auto run = service.run_migration(organization_id, std::move(selection));
  outcome->emplace(co_await std::move(run));
}

awaitable<http::Response> start_migration(const AppState& state, http::Request& req) {
  auto body = http::json_body<MigrationRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  // Checked before the slot is claimed, so this refusal never holds it.
  if (!client) co_return remote_not_configured();
  auto claim = mig::MigrationSlot::try_claim(state.migration_slot);
  if (!claim) co_return ApiError(mig::MigrationError::already_in_progress()).into_response();

  // Shared, because the task may outlive this frame and still has to write its result somewhere.
  auto outcome = std::make_shared<std::optional<MigrationOutcome>>();
  auto executor = co_await boost::asio::this_coro::executor;
  auto handle = state.background->spawn(
      executor,
      migration_run(std::move(*claim), mig::MigrationService(client, state.db.pool()), body->organization_id,
                    body->project_id_set(), outcome),
      "data migration");
  co_await handle.wait();
  // Nothing when the deployment was ending and the run never started.
  if (!*outcome) co_return ApiError::internal(std::string(kInternalMessage)).into_response();
  auto& result = **outcome;
  // Two layers again: the optional tells whether the run finished, the expected inside whether it
  // succeeded.
  if (!result) co_return ApiError(std::move(result.error())).into_response();
  co_return ok(MigrationResponse{std::move(*result)});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.post("/migration/start", bind<start_migration>(state));
  return r;
}

}  // namespace zq::server::routes::migration
