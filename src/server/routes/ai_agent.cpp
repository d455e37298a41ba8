#include "server/routes/ai_agent.h"

#include "db/models/ai_approval.h"
#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_execution.h"
#include "db/models/ai_assistant_memory.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::ai_agent {

using boost::asio::awaitable;
using db::models::AiApproval;
using db::models::AiAssistant;
using db::models::AiAssistantExecution;
using db::models::AiAssistantMemory;

// The memory list's query: `q` present, even empty, searches; absent lists.
// Other keys (a `limit`, say) are ignored.
struct MemorySearchParams {
  std::optional<std::string> q;
};
BOOST_DESCRIBE_STRUCT(MemorySearchParams, (), (q))

namespace {

constexpr std::int64_t kAiAgentExecutionLimit = 100;
constexpr std::int64_t kAiAgentMemoryListLimit = 100;
constexpr std::int64_t kAiAgentMemorySearchLimit = 50;

awaitable<http::Response> list_assistants(const AppState& state, http::Request&) {
  auto op = blocking([&] { return AiAssistant::find_all(state.db.pool()); });
  auto assistants = co_await std::move(op);
  if (!assistants) co_return ApiError(assistants.error()).into_response();
  co_return ok(std::move(*assistants));
}

awaitable<http::Response> create_assistant(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateAiAssistant>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiAssistant::create(state.db.pool(), *body); });
  auto assistant = co_await std::move(op);
  if (!assistant) co_return ApiError(assistant.error()).into_response();
  co_return ok(std::move(*assistant));
}

awaitable<http::Response> get_assistant(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return AiAssistant::find_by_id(state.db.pool(), *id); });
  auto assistant = co_await std::move(op);
  if (!assistant) co_return ApiError(assistant.error()).into_response();
  co_return ok(std::move(*assistant));
}

awaitable<http::Response> update_assistant(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateAiAssistant>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiAssistant::update(state.db.pool(), *id, *body); });
  auto assistant = co_await std::move(op);
  if (!assistant) co_return ApiError(assistant.error()).into_response();
  co_return ok(std::move(*assistant));
}

awaitable<http::Response> delete_assistant(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return AiAssistant::delete_(state.db.pool(), *id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

// The assistant is not looked up: an unknown id lists nothing.
awaitable<http::Response> list_executions(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return AiAssistantExecution::find_by_assistant(state.db.pool(), *id, kAiAgentExecutionLimit); });
  auto runs = co_await std::move(op);
  if (!runs) co_return ApiError(runs.error()).into_response();
  co_return ok(std::move(*runs));
}

// Records a manual run and starts nothing; a body is ignored and the
// assistant's `enabled` is not consulted.
awaitable<http::Response> trigger_execution(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  const db::Pool& pool = state.db.pool();
  auto reading = blocking([&] { return AiAssistant::find_by_id(pool, *id); });
  auto assistant = co_await std::move(reading);
  if (!assistant) co_return ApiError(assistant.error()).into_response();
  if (!*assistant) co_return ApiError::bad_request("Assistant not found").into_response();
  auto recording = blocking([&] {
    return AiAssistantExecution::create(pool, db::models::CreateExecution{.assistant_id = *id, .trigger_type = "manual"});
  });
  auto run = co_await std::move(recording);
  if (!run) co_return ApiError(run.error()).into_response();
  co_return ok(std::move(run->id));
}

awaitable<http::Response> list_memories(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto params = http::query<MemorySearchParams>(req);
  if (!params) co_return std::move(params.error());
  auto op = blocking([&] {
    return params->q ? AiAssistantMemory::search(state.db.pool(), *id, *params->q, kAiAgentMemorySearchLimit)
                     : AiAssistantMemory::find_by_assistant(state.db.pool(), *id, kAiAgentMemoryListLimit);
  });
  auto memories = co_await std::move(op);
  if (!memories) co_return ApiError(memories.error()).into_response();
  co_return ok(std::move(*memories));
}

// The owner is the path's assistant, never a key of the body.
awaitable<http::Response> create_memory(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::CreateMemory>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiAssistantMemory::create(state.db.pool(), *id, *body); });
  auto memory = co_await std::move(op);
  if (!memory) co_return ApiError(memory.error()).into_response();
  co_return ok(std::move(*memory));
}

awaitable<http::Response> update_memory(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto memory_id = http::path_text(req, "memory_id");
  if (!memory_id) co_return std::move(memory_id.error());
  auto body = http::json_body<db::models::UpdateMemory>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiAssistantMemory::update(state.db.pool(), *memory_id, *id, *body); });
  auto memory = co_await std::move(op);
  if (!memory) co_return ApiError(memory.error()).into_response();
  co_return ok(std::move(*memory));
}

// Another assistant's memory counts as none: its path cannot remove it.
awaitable<http::Response> delete_memory(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto memory_id = http::path_text(req, "memory_id");
  if (!memory_id) co_return std::move(memory_id.error());
  const db::Pool& pool = state.db.pool();
  auto reading = blocking([&] { return AiAssistantMemory::find_by_id(pool, *memory_id); });
  auto memory = co_await std::move(reading);
  if (!memory) co_return ApiError(memory.error()).into_response();
  if (!*memory || (*memory)->assistant_id != *id) co_return ok(std::uint64_t{0});
  auto deleting = blocking([&] { return AiAssistantMemory::delete_(pool, *memory_id); });
  auto deleted = co_await std::move(deleting);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

awaitable<http::Response> list_approvals(const AppState& state, http::Request&) {
  auto op = blocking([&] { return AiApproval::find_pending(state.db.pool()); });
  auto approvals = co_await std::move(op);
  if (!approvals) co_return ApiError(approvals.error()).into_response();
  co_return ok(std::move(*approvals));
}

awaitable<http::Response> create_approval(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateApproval>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiApproval::create(state.db.pool(), *body); });
  auto approval = co_await std::move(op);
  if (!approval) co_return ApiError(approval.error()).into_response();
  co_return ok(std::move(*approval));
}

awaitable<http::Response> get_approval(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&] { return AiApproval::find_by_id(state.db.pool(), *id); });
  auto approval = co_await std::move(op);
  if (!approval) co_return ApiError(approval.error()).into_response();
  co_return ok(std::move(*approval));
}

// Only records the answer: the requester sees it when it reads the request again.
awaitable<http::Response> respond_to_approval(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::AiApprovalResponse>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiApproval::respond(state.db.pool(), *id, *body); });
  auto approval = co_await std::move(op);
  if (!approval) co_return ApiError(approval.error()).into_response();
  co_return ok(std::move(*approval));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router assistant;
  assistant.get("/{id}", bind<get_assistant>(state))
      .put("/{id}", bind<update_assistant>(state))
      .del("/{id}", bind<delete_assistant>(state))
      .get("/{id}/executions", bind<list_executions>(state))
      .post("/{id}/execute", bind<trigger_execution>(state))
      .get("/{id}/memories", bind<list_memories>(state))
      .post("/{id}/memories", bind<create_memory>(state))
      .put("/{id}/memories/{memory_id}", bind<update_memory>(state))
      .del("/{id}/memories/{memory_id}", bind<delete_memory>(state));
  http::Router assistants;
  assistants.get("/assistants", bind<list_assistants>(state)).post("/assistants", bind<create_assistant>(state));
  assistants.nest("/assistants", std::move(assistant));

  http::Router approvals;
  approvals.get("/", bind<list_approvals>(state))
      .post("/", bind<create_approval>(state))
      .get("/{id}", bind<get_approval>(state))
      .post("/{id}/respond", bind<respond_to_approval>(state));

  http::Router all;
  all.merge(std::move(assistants)).nest("/approvals", std::move(approvals));
  http::Router r;
  r.nest("/ai-agent", std::move(all));
  return r;
}

}  // namespace zq::server::routes::ai_agent
