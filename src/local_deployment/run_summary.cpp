// The end of a run told to the skills' hooks and the interaction log, and the
// agent's last answer kept as its turn's summary.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/coding_agent_turn.h"
#include "executors/logs/patch.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/local_container_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

namespace {

// Counted in bytes of the trimmed text. The dots put after a cut come on top, so a kept summary
// has at most 4099 bytes.
constexpr std::size_t kSummaryLimit = 4096;

// An empty optional becomes JSON null rather than a missing key: a run without an exit code still
// gives "exitCode":null.
nlohmann::ordered_json optional_json(const auto& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Tells the same end twice, first as a hook event and then as a log record, and flushes each queue
// right after filling it. The process id serves as session key, session id and execution id alike.
// Keys keep the order written here, on which the dumped text depends.
void report_end_of_run(const LocalContainerService& service, const utils::Uuid& execution_process_id,
                       const RunOutcome& outcome, const db::models::ExecutionContext& context) {
  using json = nlohmann::ordered_json;
  const auto id = execution_process_id.to_string();
  const auto& hooks = service.hooks();

  const json event{{"success", outcome.success()},
                   {"exitCode", optional_json(outcome.exit_code)},
                   {"errorType", optional_json(outcome.error_type)}};
  const json hook_context{{"taskId", context.task.id.to_string()},
                          {"projectId", context.project.id.to_string()},
                          {"sessionKey", id}};
  hooks.hook_emitter->emit("agent_end", event, hook_context);
  hooks.hook_emitter->flush_sync();

  // Success is left out here because the record's status carries it. A failed run without an error
  // type has status "error" and no error_message.
  const json metadata{{"exitCode", optional_json(outcome.exit_code)}, {"errorType", optional_json(outcome.error_type)}};
  hooks.ai_log_writer->enqueue({.session_id = id,
                                .execution_process_id = id,
                                .task_id = context.task.id.to_string(),
                                .project_id = context.project.id.to_string(),
                                .assistant_id = std::nullopt,
                                .event_category = "hook",
                                .event_type = "agent_end",
                                .event_subtype = std::nullopt,
                                .direction = "internal",
                                .status = outcome.success() ? "ok" : "error",
                                .duration_ms = std::nullopt,
                                .input_data = std::nullopt,
                                .output_data = std::nullopt,
                                .metadata = metadata.dump(),
                                .error_message = outcome.success() ? std::nullopt : outcome.error_type,
                                .trace_id = std::nullopt,
                                .parent_event_id = std::nullopt});
  hooks.ai_log_writer->flush_now();
}

// Looks for an answer only after a turn without a summary was read. A missing turn, a kept summary
// and a missing answer all end in success; a failed read or write is the error. The id is taken by
// value, since the blocking jobs borrow it from this coroutine's frame.
boost::asio::awaitable<std::expected<void, db::DbError>> update_executor_session_summary(
    LocalContainerService& service, utils::Uuid execution_process_id) {
  const auto& pool = service.db().pool();
  auto reading = utils::run_blocking(
      [&] { return db::models::CodingAgentTurn::find_by_execution_process_id(pool, execution_process_id); });
  auto turn = co_await std::move(reading);
  if (!turn) co_return std::unexpected(std::move(turn.error()));
  // A summary once kept is never replaced.
  if (!*turn || (*turn)->summary) co_return std::expected<void, db::DbError>{};

  auto summary = extract_last_assistant_message(*service.msg_stores(), execution_process_id);
  if (!summary) {
    spdlog::debug("No assistant message found for execution {}", execution_process_id.to_string());
    co_return std::expected<void, db::DbError>{};
  }
  auto writing = utils::run_blocking([&] {
    return db::models::CodingAgentTurn::update_summary(pool, execution_process_id, *summary);
  });
  co_return co_await std::move(writing);
}

// Walks the history from its newest message back and stops at the first assistant entry that has
// text after trimming, so a blank answer yields to an older one. An unknown id gives nothing.
std::optional<std::string> extract_last_assistant_message(const services::container::MsgStores& stores,
                                                          const utils::Uuid& execution_process_id) {
  const auto store = stores.try_get(execution_process_id);
  if (!store) return std::nullopt;
  const auto history = store->get_history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const auto* patch = it->as<utils::LogMsg::JsonPatch>();
    if (!patch) continue;
    auto found = executors::logs::extract_normalized_entry_from_patch(*patch);
    if (!found || !std::holds_alternative<executors::logs::entry_type::AssistantMessage>(found->second.entry_type))
      continue;
    const auto text = utils::trim_whitespace(found->second.content);
    if (text.empty()) continue;
    if (text.size() <= kSummaryLimit) return std::string(text);
    // The cut never splits a character, so the kept part may be a little shorter than the limit.
    return std::string(utils::truncate_to_char_boundary(text, kSummaryLimit)) + "...";
  }
  return std::nullopt;
}

}  // namespace zq::local_deployment
