// ConversationSideEffects: the entry steps of log persistence. For every
// conversation entry an agent's normalizer produces, in store order: a token
// usage record with its estimated cost (token-usage reports), the project's
// hot zones (file reads and edits, once the process's context is known),
// and an AI interaction log record with a hook event (messages, thinking,
// errors, tool calls). Nothing here fails the persistence task: problems are
// logged or dropped. One instance serves every persistence task; it keeps no
// state of its own, so it is as thread-safe as its services.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "services/assistant/ai_log_writer/ai_log_writer.h"
#include "services/attempts/container/entry_steps.h"
#include "services/knowledge/hot_zones/hot_zones.h"
#include "services/skills/hook_emitter/hook_emitter.h"
#include "services/usage/token_usage/token_usage_record.h"

namespace zq::services::container {

// Entry texts copied into log records and hook events are cut to this many
// bytes, at a character boundary.
inline constexpr std::size_t kEntryExcerptBytes = 2048;

struct ConversationSideEffectsServices {
  std::shared_ptr<token_usage::TokenUsage> token_usage;
  std::shared_ptr<hot_zones::HotZones> hot_zones;
  std::shared_ptr<ai_log_writer::AiLogWriter> ai_log_writer;
  std::shared_ptr<hook_emitter::HookEmitter> hook_emitter;
};

class ConversationSideEffects final : public EntrySteps {
 public:
  // Every service is required.
  ConversationSideEffects(db::Pool pool, ConversationSideEffectsServices services)
      : pool_(std::move(pool)), services_(std::move(services)) {}

  boost::asio::awaitable<void> handle(const executors::logs::NormalizedEntry& entry,
                                      const utils::Uuid& execution_process_id,
                                      const std::optional<TokenRecordingHint>& hint,
                                      ExecutionContextCache& context) override;

 private:
  boost::asio::awaitable<void> record_token_usage(const executors::logs::TokenUsageInfo& usage,
                                                  const utils::Uuid& execution_process_id,
                                                  const std::optional<TokenRecordingHint>& hint,
                                                  ExecutionContextCache& context);
  boost::asio::awaitable<void> track_hot_zone(const executors::logs::entry_type::ToolUse& tool,
                                              const db::models::ExecutionContext& context);
  void log_interaction(const executors::logs::NormalizedEntry& entry, const std::string& process_id,
                       const ExecutionContextCache& context);

  db::Pool pool_;
  ConversationSideEffectsServices services_;
};

// How a tool call that did not succeed ended: "Failed", "TimedOut",
// "Denied { reason: Some(\"…\") }" or "Denied { reason: None }".
std::string tool_status_text(const executors::logs::ToolStatus& status);

}  // namespace zq::services::container
