/*
 * Serves the assistants' HTTP API: the assistants themselves, their schedules, runs and memories,
 * the approvals, and a chat with the built-in assistant. Handlers read the path, query and body
 * first, then do their database work inside `blocking`, and turn an error into a response at once.
 * Schedules are tied to an assistant only by the id inside their payload, and chat messages are
 * ordinary memories told apart by their key, so the code that writes these texts and the code that
 * searches them must agree. A manual run goes to the dispatcher when there is one, while a chat
 * run is only recorded and its prompt handed back to the caller.
 */
#include "server/routes/ai_agent.h"

#include "db/models/ai_approval.h"
#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_execution.h"
#include "db/models/ai_assistant_memory.h"
#include "db/models/cron_job.h"
#include "db/models/workspace.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/assistant/ai_agent/agent_dispatch.h"
#include "services/assistant/ai_agent/ai_agent_cron_handler.h"
#include "services/assistant/ai_agent/chat_prompt.h"
#include "services/attempts/container/container_service.h"
#include "services/planning/cron/cron_service.h"
#include "services/planning/cron/next_run.h"
#include "utils/json/record.h"
#include "utils/values/time.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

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

// The user's message, stored and used unchanged (an empty one too).
struct ChatRequest {
  std::string message;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ChatRequest";
};
BOOST_DESCRIBE_STRUCT(ChatRequest, (), (message))

// A schedule of the path's assistant; its payload is written from the path.
struct CreateAssistantCronJob {
  std::string name;
  std::optional<std::string> description{};
  std::string schedule_kind;  // "at", "every" or "cron", held by the table's check
  std::string schedule_value;
  std::optional<std::string> task_type{};
  std::optional<bool> requires_approval{};
  std::optional<std::string> next_run_at{};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateAssistantCronJob";
};
BOOST_DESCRIBE_STRUCT(CreateAssistantCronJob, (),
                      (name, description, schedule_kind, schedule_value, task_type, requires_approval, next_run_at))

struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
  // Kept as text and also used as the sort key in `chat_messages`.
  std::string timestamp;
};
BOOST_DESCRIBE_STRUCT(ChatMessage, (), (role, content, timestamp))

struct ChatResponse {
  // The run that `chat` recorded for this prompt, for the caller who goes on to run it.
  std::string execution_id;
  std::string zelqo_assistant_id;
  std::string prompt;
};
BOOST_DESCRIBE_STRUCT(ChatResponse, (), (execution_id, zelqo_assistant_id, prompt))

namespace {

constexpr std::int64_t kAiAgentExecutionLimit = 100;
constexpr std::int64_t kAiAgentMemoryListLimit = 100;
constexpr std::int64_t kAiAgentMemorySearchLimit = 50;
// How many of the built-in assistant's memories each chat route reads,
// before it keeps the chat messages among them.
constexpr std::int64_t kAiAgentChatPromptLimit = 100;
// Counts memories of every kind, not messages: if 120 of the 200 rows read are not chat, at most
// 80 messages are listed.
constexpr std::int64_t kAiAgentChatListLimit = 200;
// The most one clear request looks at. Chat messages beyond these rows stay until the request is
// made again.
constexpr std::int64_t kAiAgentChatClearLimit = 1000;

// Written into each job made here and used again to find the jobs. If the two differed, a new job
// would be missing from its assistant's list and would survive the assistant's deletion.
constexpr std::string_view kAiAgentHandler = "ai_agent";
constexpr std::string_view kAiAgentNoDispatcher = "no agent dispatcher is running: the run could not start";

// Whether an assistants' job belongs to `assistant_id`: its payload names the
// id anywhere, also inside `task_type`. Ids are the database's 32 lower-case
// hex digits and any other text names no job: every payload holds
// "assistant_id", so a short text such as "a" would name them all.
bool names_assistant(const db::models::CronJob& job, std::string_view assistant_id) {
  // The length and the digits are both needed: an id written with dashes has 36 characters and
  // names no job, and neither does one with upper-case digits.
  const bool is_id = assistant_id.size() == 32 && assistant_id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  // A plain text search in the JSON as stored; the payload is not parsed, so one that is not valid
  // JSON does no harm here.
  return is_id && job.payload_json.find(assistant_id) != std::string::npos;
}

// Reads all jobs of the handler and filters them in memory. The list route and the deletion of an
// assistant both use it, so they agree on which jobs belong to an id. An id of another form gives
// an empty list, not an error.
std::expected<std::vector<db::models::CronJob>, db::DbError> assistant_cron_jobs(const db::Pool& pool,
                                                                                 std::string_view assistant_id) {
  auto jobs = db::models::CronJob::find_by_handler(pool, kAiAgentHandler);
  if (!jobs) return jobs;
  std::erase_if(*jobs, [&](const db::models::CronJob& job) { return !names_assistant(job, assistant_id); });
  return jobs;
}

// The prefix alone decides, whoever stored the memory: one made through the memory route with such
// a key would count as a chat message too.
bool is_chat_memory(const AiAssistantMemory& m) { return m.key.starts_with("chat:"); }

// Drops the rest in place, so the messages keep the order in which they were read.
std::vector<AiAssistantMemory> chat_memories(std::vector<AiAssistantMemory> memories) {
  std::erase_if(memories, [](const AiAssistantMemory& m) { return !is_chat_memory(m); });
  return memories;
}

// The role from the key; the time is what follows the key's second colon,
// or the stored time when the key has fewer than two.
ChatMessage chat_message(const AiAssistantMemory& m) {
  // Anything without ":user:" in its key counts as the assistant's. A bare "chat:user" therefore
  // does too, as the colon after "user" is missing.
  ChatMessage out{m.key.find(":user:") != std::string::npos ? "user" : "assistant", m.value, m.created_at};
  const auto first = m.key.find(':');
  // For "chat:user:10:20:30" the first colon is at 4 and the second at 9, so the time is
  // "10:20:30"; the colons inside the time are never looked at.
  const auto second = first == std::string::npos ? first : m.key.find(':', first + 1);
  if (second != std::string::npos) out.timestamp = m.key.substr(second + 1);
  return out;
}

awaitable<http::Response> list_assistants(const AppState& state, http::Request&) {
  // The lambda refers to the coroutine's own variables. That holds because the result is awaited
  // before the coroutine ends, and the handlers below rely on the same.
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
  // An id that no assistant has is not an error here: the empty optional is answered through `ok`.
  // `trigger_execution` checks for that case itself.
  co_return ok(std::move(*assistant));
}

awaitable<http::Response> update_assistant(const AppState& state, http::Request& req) {
  // The path is read before the body, so when both are bad the path's error is the one answered.
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpdateAiAssistant>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&] { return AiAssistant::update(state.db.pool(), *id, *body); });
  auto assistant = co_await std::move(op);
  if (!assistant) co_return ApiError(assistant.error()).into_response();
  co_return ok(std::move(*assistant));
}

// Its schedules go first; the first job that cannot be deleted ends the
// request, and those deleted before it stay deleted.
awaitable<http::Response> delete_assistant(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  const db::Pool& pool = state.db.pool();
  auto unscheduling = blocking([&]() -> std::expected<void, db::DbError> {
    // Jobs go before the assistant so that a failure leaves the assistant in place and the request
    // can be repeated. The other way round, a failure would leave schedules for an assistant that
    // is gone.
    auto jobs = assistant_cron_jobs(pool, *id);
    if (!jobs) return std::unexpected(jobs.error());
    for (const auto& job : *jobs)
      if (auto gone = db::models::CronJob::delete_(pool, job.id); !gone) return std::unexpected(gone.error());
    return {};
  });
  auto unscheduled = co_await std::move(unscheduling);
  if (!unscheduled) co_return ApiError(unscheduled.error()).into_response();
  // Runs also when no job was found, for instance because the id does not have the database's
  // form.
  auto op = blocking([&] { return AiAssistant::delete_(pool, *id); });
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
  // Checked before anything is recorded, so an unknown id leaves no run behind.
  if (!*assistant) co_return ApiError::bad_request("Assistant not found").into_response();
  // Started as a scheduled run is; what refuses it is answered, and a run
  // that fails once recorded is finished "failed" by the dispatcher.
  if (state.agent_dispatch) {
    // The dispatcher takes over the recording too: this branch writes no row of its own, and its
    // error is a text that is passed on to the caller.
    auto dispatching = state.agent_dispatch->dispatch(*id, std::nullopt, std::nullopt,
                                                      services::ai_agent::DispatchTrigger::manual);
    auto dispatched = co_await std::move(dispatching);
    if (!dispatched) co_return ApiError::bad_request(dispatched.error()).into_response();
    co_return ok(std::move(*dispatched));
  }
  // Nothing could start it: the run is recorded with the reason, never left running.
  auto recording = blocking([&]() -> std::expected<std::string, db::DbError> {
    // The row is made and finished within one blocking step, and its id is answered only once the
    // reason is stored with it. The caller gets a success reply with the id and finds the failure
    // in the list of runs.
    auto run = AiAssistantExecution::create(pool, db::models::CreateExecution{.assistant_id = *id, .trigger_type = "manual"});
    if (!run) return std::unexpected(run.error());
    auto failed = AiAssistantExecution::finish(pool, run->id, "failed", std::nullopt,
                                               std::string(kAiAgentNoDispatcher), std::nullopt, std::nullopt);
    if (!failed) return std::unexpected(failed.error());
    return run->id;
  });
  auto run = co_await std::move(recording);
  if (!run) co_return ApiError(run.error()).into_response();
  co_return ok(std::move(*run));
}

// The assistant is not looked up.
awaitable<http::Response> list_assistant_cron_jobs(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  // An id not in the database's form also gets an empty list, since `names_assistant` matches no
  // job for it.
  auto op = blocking([&] { return assistant_cron_jobs(state.db.pool(), *id); });
  auto jobs = co_await std::move(op);
  if (!jobs) co_return ApiError(jobs.error()).into_response();
  co_return ok(std::move(*jobs));
}

// Made for the path's id whether or not an assistant has it; the cron loop
// is woken to read the new due time.
awaitable<http::Response> create_assistant_cron_job(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<CreateAssistantCronJob>(req);
  if (!body) co_return std::move(body.error());
  // The schedule is checked against the current time before a job is built, so a refused one
  // writes nothing and wakes nobody.
  if (auto refused = services::cron::schedule_error(body->schedule_kind, body->schedule_value, utils::now_utc()))
    co_return ApiError::bad_request(std::move(*refused)).into_response();
  // The id in this payload is the job's only link to its assistant; `names_assistant` looks for it
  // there later. An absent task type becomes an empty text and an absent approval flag becomes
  // false.
  const services::ai_agent::AiAgentCronPayload payload{*id, body->task_type.value_or(""),
                                                       body->requires_approval.value_or(false)};
  db::models::CreateCronJob job;
  job.name = body->name;
  job.description = body->description.value_or("");
  job.schedule_kind = body->schedule_kind;
  job.schedule_value = body->schedule_value;
  job.handler_kind = kAiAgentHandler;
  job.payload_json = utils::json::to_json(payload);
  // The request has no field for this or for the retries: a job made here starts enabled and with
  // no retries.
  job.enabled = true;
  job.max_retries = 0;
  // Taken as the caller sent it and left empty when absent; the schedule check above is not given
  // this value.
  job.next_run_at = body->next_run_at;
  auto op = blocking([&] { return db::models::CronJob::create(state.db.pool(), job); });
  auto made = co_await std::move(op);
  if (!made) co_return ApiError(made.error()).into_response();
  // Only after the row is stored, or the loop could look too early and miss the job. Without a
  // cron service the job is still stored and answered.
  if (state.cron) state.cron->wake();
  co_return ok(std::move(*made));
}

// Any job by its id, whatever its handler or payload; nothing is woken.
awaitable<http::Response> delete_assistant_cron_job(const AppState& state, http::Request& req) {
  auto job_id = http::path_text(req, "job_id");
  if (!job_id) co_return std::move(job_id.error());
  auto op = blocking([&] { return db::models::CronJob::delete_(state.db.pool(), *job_id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

awaitable<http::Response> list_memories(const AppState& state, http::Request& req) {
  auto id = http::path_text(req, "id");
  if (!id) co_return std::move(id.error());
  auto params = http::query<MemorySearchParams>(req);
  if (!params) co_return std::move(params.error());
  auto op = blocking([&] {
    // `q` chooses the query and its limit together: `?q=tea` searches and gives at most 50
    // memories, while no `q` lists at most 100.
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
  // Unlike `delete_memory`, this does not read the memory first: both ids go into the one update
  // call.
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
  // `delete_` takes the memory's id alone and cannot tell whose it is, so the owner has to be read
  // and compared first.
  auto reading = blocking([&] { return AiAssistantMemory::find_by_id(pool, *memory_id); });
  auto memory = co_await std::move(reading);
  if (!memory) co_return ApiError(memory.error()).into_response();
  // The type is written out so that this reply carries a number like the count answered below. An
  // unknown memory and another assistant's memory get the same answer.
  if (!*memory || (*memory)->assistant_id != *id) co_return ok(std::uint64_t{0});
  auto deleting = blocking([&] { return AiAssistantMemory::delete_(pool, *memory_id); });
  auto deleted = co_await std::move(deleting);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

awaitable<http::Response> list_approvals(const AppState& state, http::Request&) {
  // No assistant is asked for, so the list covers the requests of all of them.
  auto op = blocking([&] { return AiApproval::find_pending(state.db.pool()); });
  auto approvals = co_await std::move(op);
  if (!approvals) co_return ApiError(approvals.error()).into_response();
  co_return ok(std::move(*approvals));
}

// Stores the request and returns without waiting for a decision. `respond_to_approval` later
// writes the decision under the request's id, and `get_approval` reads it by the same id.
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

// Turns one user message into a prompt in a fixed order: find the built-in assistant, store the
// message, read the history, build the prompt, record the run. Each step needs the one before it
// to have worked, and a failure returns at once without undoing the earlier steps, so the message
// can be stored although no run was recorded.
awaitable<http::Response> chat(const AppState& state, http::Request& req) {
  auto body = http::json_body<ChatRequest>(req);
  if (!body) co_return std::move(body.error());
  const db::Pool& pool = state.db.pool();
  // Comes first because the memory and the run below are both stored under this assistant's id.
  auto ensuring = state.assistant_bootstrap->ensure_zelqo_agent(state.db);
  auto agent = co_await std::move(ensuring);
  if (!agent) co_return ApiError(agent.error()).into_response();

  db::models::CreateMemory message;
  message.memory_type = "B";
  // `is_chat_memory` and `chat_message` read this form back: the "chat:" prefix makes it a
  // message, ":user:" gives the role, and the text after the second colon is the time. Change all
  // three together.
  message.key = "chat:user:" + utils::format_rfc3339_offset(utils::now_utc());
  message.value = body->message;
  message.confidence = 1.0;
  message.source = "user";
  // Stored before the history is read, so the history can already hold this message, which
  // `build_chat_prompt` is also given on its own. Keep that in mind when changing the order.
  auto storing = blocking([&] { return AiAssistantMemory::create(pool, agent->id, message); });
  auto stored = co_await std::move(storing);
  if (!stored) co_return ApiError(stored.error()).into_response();

  auto reading = blocking([&]() -> std::expected<std::string, db::DbError> {
    // The limit applies before the filter: if 70 of the 100 rows are other memories, only 30 chat
    // messages reach the prompt.
    auto history = AiAssistantMemory::find_by_assistant(pool, agent->id, kAiAgentChatPromptLimit);
    if (!history) return std::unexpected(history.error());
    // All assistants are read, not just the built-in one, as the prompt is built from the whole
    // list.
    auto assistants = AiAssistant::find_all(pool);
    if (!assistants) return std::unexpected(assistants.error());
    return services::ai_agent::build_chat_prompt(*assistants, chat_memories(std::move(*history)), body->message);
  });
  auto prompt = co_await std::move(reading);
  if (!prompt) co_return ApiError(prompt.error()).into_response();

  // Recorded "running" and left so: the caller runs the prompt.
  auto recording = blocking([&] {
    // The prompt is copied into the run here, because the response below moves the original away.
    return AiAssistantExecution::create(
        pool, db::models::CreateExecution{.assistant_id = agent->id, .trigger_type = "chat", .prompt_used = *prompt});
  });
  auto run = co_await std::move(recording);
  if (!run) co_return ApiError(run.error()).into_response();
  // Only the user's side has been stored. A reply shows up in the chat once a memory is made for
  // this assistant whose key starts with "chat:" and does not hold ":user:".
  co_return ok(ChatResponse{std::move(run->id), std::move(agent->id), std::move(*prompt)});
}

awaitable<http::Response> chat_messages(const AppState& state, http::Request&) {
  // The messages are found by the built-in assistant's id, so listing them goes through the same
  // step as sending one.
  auto ensuring = state.assistant_bootstrap->ensure_zelqo_agent(state.db);
  auto agent = co_await std::move(ensuring);
  if (!agent) co_return ApiError(agent.error()).into_response();
  auto reading = blocking([&] { return AiAssistantMemory::find_by_assistant(state.db.pool(), agent->id, kAiAgentChatListLimit); });
  auto memories = co_await std::move(reading);
  if (!memories) co_return ApiError(memories.error()).into_response();
  std::vector<ChatMessage> messages;
  for (const auto& m : *memories)
    if (is_chat_memory(m)) messages.push_back(chat_message(m));
  // Compares the times as text, which gives the order in time only while they are written in the
  // same form and offset. Messages with equal times keep the order in which they were read.
  std::ranges::stable_sort(messages, {}, &ChatMessage::timestamp);
  co_return ok(std::move(messages));
}

// Deletes one by one; those deleted before a failure stay deleted.
awaitable<http::Response> clear_chat_messages(const AppState& state, http::Request&) {
  auto ensuring = state.assistant_bootstrap->ensure_zelqo_agent(state.db);
  auto agent = co_await std::move(ensuring);
  if (!agent) co_return ApiError(agent.error()).into_response();
  const db::Pool& pool = state.db.pool();
  auto clearing = blocking([&]() -> std::expected<std::uint64_t, db::DbError> {
    // Other memories use up the limit too: with 400 of them among the 1000 rows, one request
    // deletes at most 600 messages.
    auto memories = AiAssistantMemory::find_by_assistant(pool, agent->id, kAiAgentChatClearLimit);
    if (!memories) return std::unexpected(memories.error());
    std::uint64_t deleted = 0;
    for (const auto& m : *memories) {
      // The assistant's other memories must survive a cleared chat, so they are passed over here.
      if (!is_chat_memory(m)) continue;
      auto gone = AiAssistantMemory::delete_(pool, m.id);
      if (!gone) return std::unexpected(gone.error());
      // Counts the deletions that did not fail, without looking at what each one returned.
      ++deleted;
    }
    return deleted;
  });
  auto deleted = co_await std::move(clearing);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

// The butler's records, and its workspace's directory made when missing.
awaitable<http::Response> bootstrap_zelqo(const AppState& state, http::Request&) {
  // Gives the workspace's id as text only, so the id is parsed and the workspace read below before
  // its directory can be prepared.
  auto ensuring = state.assistant_bootstrap->ensure_zelqo_bootstrap(state.db);
  auto result = co_await std::move(ensuring);
  if (!result) co_return ApiError::bad_request(result.error().to_string()).into_response();
  auto workspace_id = utils::Uuid::parse(result->workspace_id);
  if (!workspace_id) co_return ApiError::bad_request("Invalid workspace ID").into_response();
  auto reading = blocking([&] { return db::models::Workspace::find_by_id(state.db.pool(), *workspace_id); });
  auto workspace = co_await std::move(reading);
  if (!workspace) co_return ApiError(workspace.error()).into_response();
  // The read can succeed and still find no row, so the optional is tested apart from the error; it
  // is dereferenced twice further down.
  if (!*workspace) co_return ApiError::bad_request("Workspace not found after bootstrap").into_response();

  // Creating the directory anew is tried only when this first call fails. That failure is just a
  // warning, and the request fails only if the second attempt does too.
  auto ensuring_dir = state.containers->ensure_container_exists(**workspace);
  auto dir = co_await std::move(ensuring_dir);
  if (!dir) {
    spdlog::warn("Failed to ensure container for zelqo workspace, attempting create workspace_id={} error={}",
                 result->workspace_id, dir.error().to_string());
    auto creating = state.containers->create_workspace_container(**workspace);
    auto made = co_await std::move(creating);
    if (!made) {
      spdlog::error("Failed to create zelqo workspace container error={}", made.error().to_string());
      co_return ApiError::bad_request("Failed to prepare workspace: " + made.error().to_string()).into_response();
    }
  }
  // Moved out last, since the warning above still needs the workspace's id from it.
  co_return ok(std::move(*result));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router assistant;
  // The names in braces are the ones the handlers ask `path_text` for, so renaming `{memory_id}`
  // here alone would break `update_memory` and `delete_memory`. Every path in this router holds an
  // id.
  assistant.get("/{id}", bind<get_assistant>(state))
      .put("/{id}", bind<update_assistant>(state))
      .del("/{id}", bind<delete_assistant>(state))
      .get("/{id}/cron-jobs", bind<list_assistant_cron_jobs>(state))
      .post("/{id}/cron-jobs", bind<create_assistant_cron_job>(state))
      .del("/{id}/cron-jobs/{job_id}", bind<delete_assistant_cron_job>(state))
      .get("/{id}/executions", bind<list_executions>(state))
      .post("/{id}/execute", bind<trigger_execution>(state))
      .get("/{id}/memories", bind<list_memories>(state))
      .post("/{id}/memories", bind<create_memory>(state))
      .put("/{id}/memories/{memory_id}", bind<update_memory>(state))
      .del("/{id}/memories/{memory_id}", bind<delete_memory>(state));
  http::Router assistants;
  // The collection's own two routes are set on the outer router with their full path; the routes
  // with an id are nested under the same prefix.
  assistants.get("/assistants", bind<list_assistants>(state)).post("/assistants", bind<create_assistant>(state));
  assistants.nest("/assistants", std::move(assistant));

  http::Router approvals;
  approvals.get("/", bind<list_approvals>(state))
      .post("/", bind<create_approval>(state))
      .get("/{id}", bind<get_approval>(state))
      .post("/{id}/respond", bind<respond_to_approval>(state));

  http::Router chat_routes;
  chat_routes.post("/", bind<chat>(state))
      .get("/messages", bind<chat_messages>(state))
      .del("/messages", bind<clear_chat_messages>(state));

  http::Router all;
  // The assistants' routes already carry "/assistants" and are merged without a prefix, while
  // approvals and chat get theirs here. Together with the last step, a single assistant is at
  // "/ai-agent/assistants/{id}".
  all.merge(std::move(assistants))
      .nest("/approvals", std::move(approvals))
      .nest("/chat", std::move(chat_routes))
      .post("/zelqo/bootstrap", bind<bootstrap_zelqo>(state));
  http::Router r;
  r.nest("/ai-agent", std::move(all));
  return r;
}

}  // namespace zq::server::routes::ai_agent
