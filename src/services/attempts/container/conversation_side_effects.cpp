#include "services/attempts/container/conversation_side_effects.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/actions/executor_action.h"
#include "utils/async/runtime.h"
#include "utils/text/debug_optional.h"
#include "utils/text/text.h"

namespace zq::services::container {

namespace {

using ai_log_writer::CreateAiInteractionLog;
using executors::logs::NormalizedEntry;
using executors::logs::ToolStatus;
using json = nlohmann::ordered_json;
namespace entry_type = executors::logs::entry_type;
namespace tool_status = executors::logs::tool_status;

constexpr hot_zones::HeatWeights kTrackingWeights{.modification = 3.0, .access = 1.0, .half_life_days = 7.0};

// The agent of the process's own request; none for a script or an action
// that does not read as one.
std::optional<std::string> executor_profile(const db::models::ExecutionContext& context) {
  const auto action = context.execution_process.executor_action.action();
  if (!action) return std::nullopt;
  return std::visit(
      [](const auto& request) -> std::optional<std::string> {
        if constexpr (requires { request.executor_profile_id; })
          return std::string(executors::to_string(request.executor_profile_id.executor));
        else
          return std::nullopt;
      },
      (*action)->typ);
}

std::string excerpt(std::string_view content) {
  return std::string(utils::truncate_to_char_boundary(content, kEntryExcerptBytes));
}

std::string_view error_kind(const executors::logs::NormalizedEntryError& error) {
  return std::holds_alternative<executors::logs::entry_error::SetupRequired>(error) ? "SetupRequired" : "Other";
}

}  // namespace

std::string tool_status_text(const ToolStatus& status) {
  if (const auto* denied = std::get_if<tool_status::Denied>(&status))
    return "Denied { reason: " + utils::debug_optional(denied->reason) + " }";
  if (std::holds_alternative<tool_status::TimedOut>(status)) return "TimedOut";
  if (std::holds_alternative<tool_status::Failed>(status)) return "Failed";
  if (std::holds_alternative<tool_status::Success>(status)) return "Success";
  if (std::holds_alternative<tool_status::Created>(status)) return "Created";
  return "PendingApproval";
}

boost::asio::awaitable<void> ConversationSideEffects::handle(const NormalizedEntry& entry,
                                                             const utils::Uuid& execution_process_id,
                                                             const std::optional<TokenRecordingHint>& hint,
                                                             ExecutionContextCache& context) {
  if (const auto* usage = std::get_if<executors::logs::TokenUsageInfo>(&entry.entry_type)) {
    auto recording = record_token_usage(*usage, execution_process_id, hint, context);
    co_await std::move(recording);
  }
  if (const auto* tool = std::get_if<entry_type::ToolUse>(&entry.entry_type); tool && context) {
    auto tracking = track_hot_zone(*tool, *context);
    co_await std::move(tracking);
  }
  if (!context) {
    auto loading = utils::run_blocking(
        [&] { return db::models::ExecutionProcess::load_context(pool_, execution_process_id); });
    if (auto loaded = co_await std::move(loading)) context = std::move(*loaded);
  }
  log_interaction(entry, execution_process_id.to_string(), context);
}

boost::asio::awaitable<void> ConversationSideEffects::record_token_usage(
    const executors::logs::TokenUsageInfo& usage, const utils::Uuid& execution_process_id,
    const std::optional<TokenRecordingHint>& hint, ExecutionContextCache& context) {
  const std::string process_id = execution_process_id.to_string();
  auto recording = utils::run_blocking([&] {
    if (!context) {
      auto loaded = db::models::ExecutionProcess::load_context(pool_, execution_process_id);
      if (loaded)
        context = std::move(*loaded);
      else
        spdlog::warn("Failed to load execution context for token recording (execution {}): {}", process_id,
                     loaded.error().to_string());
    }
    token_usage::CreateTokenUsageRecord record;
    record.execution_process_id = process_id;
    record.executor_type = "unknown";
    if (context) {
      record.session_id = context->session.id.to_string();
      record.task_id = context->task.id.to_string();
      record.project_id = context->project.id.to_string();
      if (context->session.executor) record.executor_type = *context->session.executor;
      record.executor_profile = executor_profile(*context);
    }
    if (hint) record.model_name = hint->model_name;
    const std::uint32_t input = usage.input_tokens.value_or(0);
    const std::uint32_t output = usage.output_tokens.value_or(0);
    record.input_tokens = input;
    record.output_tokens = output;
    record.total_tokens = usage.total_tokens;
    record.context_window = usage.model_context_window;
    record.estimated_cost_usd =
        services_.token_usage->estimate_cost_usd(pool_, record.executor_type, record.model_name, input, output);
    record.scenario = hint && hint->scenario ? *hint->scenario : "coding";
    record.action_type = "initial";
    if (auto created = services_.token_usage->create_record(pool_, std::move(record)); !created)
      spdlog::warn("Failed to record token usage for execution {}: {}", process_id, created.error().to_string());
  });
  co_await std::move(recording);
}

boost::asio::awaitable<void> ConversationSideEffects::track_hot_zone(const entry_type::ToolUse& tool,
                                                                     const db::models::ExecutionContext& context) {
  const std::string* path = nullptr;
  bool modified = false;
  if (const auto* read = std::get_if<executors::logs::action::FileRead>(&tool.action_type)) {
    path = &read->path;
  } else if (const auto* edit = std::get_if<executors::logs::action::FileEdit>(&tool.action_type)) {
    path = &edit->path;
    modified = true;
  }
  if (!path) co_return;
  const std::string project_id = context.project.id.to_string();
  auto tracking = utils::run_blocking([&] {
    auto& zones = *services_.hot_zones;
    auto recorded = modified ? zones.record_modification(pool_, project_id, *path)
                             : zones.record_access(pool_, project_id, *path);
    if (!recorded) {
      spdlog::debug("Hot zone tracking failed for '{}': {}", *path, recorded.error().to_string());
      return;
    }
    if (auto refreshed = zones.refresh_heat_score(pool_, project_id, *path, kTrackingWeights); !refreshed)
      spdlog::debug("Hot zone tracking failed for '{}': {}", *path, refreshed.error().to_string());
  });
  co_await std::move(tracking);
}

void ConversationSideEffects::log_interaction(const NormalizedEntry& entry, const std::string& process_id,
                                              const ExecutionContextCache& context) {
  CreateAiInteractionLog record;
  record.session_id = process_id;
  record.execution_process_id = process_id;
  json hook_context = json::object();
  if (context) {
    record.task_id = context->task.id.to_string();
    record.project_id = context->project.id.to_string();
    hook_context["taskId"] = *record.task_id;
    hook_context["projectId"] = *record.project_id;
  }
  hook_context["sessionKey"] = process_id;

  const char* hook = nullptr;
  json event;
  const auto& kind = entry.entry_type;
  if (std::holds_alternative<entry_type::UserMessage>(kind)) {
    const std::string text = excerpt(entry.content);
    record.event_category = "message";
    record.event_type = "message_received";
    record.direction = "inbound";
    record.input_data = text;
    hook = "message_received";
    event = json{{"from", "user"}, {"content", text}};
  } else if (std::holds_alternative<entry_type::AssistantMessage>(kind)) {
    const std::string text = excerpt(entry.content);
    record.event_category = "message";
    record.event_type = "message_sent";
    record.direction = "outbound";
    record.output_data = text;
    hook = "message_sent";
    event = json{{"to", "user"}, {"content", text}, {"success", true}};
  } else if (std::holds_alternative<entry_type::Thinking>(kind)) {
    record.event_category = "agent";
    record.event_type = "thinking";
    record.direction = "internal";
    record.output_data = excerpt(entry.content);
  } else if (const auto* error = std::get_if<entry_type::ErrorMessage>(&kind)) {
    const std::string text = excerpt(entry.content);
    const std::string error_text(error_kind(error->error_type));
    record.event_category = "agent";
    record.event_type = "error";
    record.status = "error";
    record.output_data = text;
    record.error_message = error_text;
    hook = "agent_end";
    event = json{{"success", false}, {"error", error_text}, {"content", text}};
  } else if (const auto* tool = std::get_if<entry_type::ToolUse>(&kind)) {
    if (std::holds_alternative<tool_status::PendingApproval>(tool->status)) return;
    const json params = utils::json::to_ordered_json(tool->action_type);
    record.event_category = "tool_call";
    record.event_subtype = tool->tool_name;
    record.input_data = params.dump();
    if (std::holds_alternative<tool_status::Created>(tool->status)) {
      record.event_type = "before_tool_call";
      record.direction = "outbound";
      hook = "before_tool_call";
      event = json{{"toolName", tool->tool_name}, {"params", params}};
    } else {
      const bool ok = std::holds_alternative<tool_status::Success>(tool->status);
      record.event_type = "after_tool_call";
      record.direction = "inbound";
      record.status = ok ? "ok" : "error";
      json failure = nullptr;
      if (!ok) {
        record.error_message = tool_status_text(tool->status);
        failure = *record.error_message;
      }
      hook = "after_tool_call";
      event = json{{"toolName", tool->tool_name}, {"params", params}, {"error", std::move(failure)}};
    }
  } else {
    return;
  }
  services_.ai_log_writer->enqueue(std::move(record));
  if (hook) services_.hook_emitter->emit(hook, event, hook_context);
}

}  // namespace zq::services::container
