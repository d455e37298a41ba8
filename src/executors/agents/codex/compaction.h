// /compact on an existing session: the session's history shortened in place
// by a Codex engine, the engine's events of that turn copied into the run's
// log behind a placeholder child. One engine per compaction, shut down
// before the compaction task ends; nothing is cached between compactions.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "executors/agents/codex/config.h"
#include "executors/agents/codex/conversation.h"
#include "executors/log_writer.h"
#include "utils/async/cancellation_token.h"

namespace zq::executors::agents::codex {

// The engine that resumes a session from its rollout file and compacts it.
// Errors are the engine's texts. Used by one task, one call at a time.
class CodexEngine {
 public:
  using Status = std::expected<void, std::string>;
  enum class Op { compact, shutdown };

  virtual ~CodexEngine() = default;
  // The engine configuration for these settings.
  virtual boost::asio::awaitable<Status> load_config(NewConversationParams settings) = 0;
  // The authentication state and the thread manager.
  virtual boost::asio::awaitable<Status> start() = 0;
  // The rollout file read into the resumable history.
  virtual boost::asio::awaitable<Status> read_history(std::filesystem::path rollout) = 0;
  // A thread resumed from that history; its "session_configured" stays with it.
  virtual boost::asio::awaitable<Status> resume_thread() = 0;
  virtual boost::asio::awaitable<Status> submit(Op op) = 0;
  // The thread's next event, or the text of the ended stream.
  virtual boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> next_event() = 0;
};

// The engine as a short-lived Codex app server in its own process group,
// started as a conversation's is; a cancelled `cancel` ends its event stream.
// Its process is stopped by the shutdown operation or with the engine.
std::unique_ptr<CodexEngine> app_server_engine(Codex config, std::filesystem::path current_dir, ExecutionEnv env,
                                               utils::CancellationToken cancel);

// The engine settings of a compaction: the conversation's, without the SDD
// prompt and the reasoning overrides, with the compaction prompt made from
// `instructions` when given.
NewConversationParams compaction_settings(const Codex& config, const std::filesystem::path& current_dir,
                                          const std::optional<std::string>& instructions, std::string_view language);

// The compaction's events up to and including "task_complete" written to
// `writer`, then the engine shut down. Every failure is an I/O error.
boost::asio::awaitable<std::expected<void, ExecutorError>> perform_compact(CodexEngine& engine, Codex config,
                                                                           std::filesystem::path current_dir,
                                                                           std::string session_id,
                                                                           std::optional<std::string> instructions,
                                                                           std::string language, LogWriter& writer);

// The placeholder child and the compaction task; a stop (the cancellation
// token) ends the run as a success with nothing more written.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> start_compaction(
    Codex config, std::string session_id, std::filesystem::path current_dir, std::optional<std::string> instructions,
    ExecutionEnv env);

}  // namespace zq::executors::agents::codex
