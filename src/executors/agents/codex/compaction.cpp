#include "executors/agents/codex/compaction.h"

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include "executors/agents/codex/executor.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/output_child.h"
#include "utils/json/member_text.h"

namespace zq::executors::agents::codex {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

asio::awaitable<void> compaction_task(std::unique_ptr<CodexEngine> engine, Codex config, fs::path current_dir,
                                      std::string session_id, std::optional<std::string> instructions,
                                      std::string language, std::shared_ptr<LogWriter> writer, ExitSignalSender exit,
                                      utils::CancellationToken cancel) {
  std::expected<void, ExecutorError> compacted;
  try {
    auto compacting = perform_compact(*engine, std::move(config), std::move(current_dir), std::move(session_id),
                                      std::move(instructions), std::move(language), *writer);
    compacted = co_await std::move(compacting);
  } catch (const std::exception& e) {
    compacted = std::unexpected(ExecutorError::io(std::string("unreadable Codex reply: ") + e.what()));
  }
  // Stops the app server also when the compaction ended early.
  auto stopping = engine->submit(CodexEngine::Op::shutdown);
  co_await std::move(stopping);
  if (compacted || cancel.is_cancelled()) {
    exit.send_exit(ExecutorExitResult::Success);
    co_return;
  }
  Json event{{"type", "error"}, {"message", "Compact failed: " + compacted.error().to_string()}, {"codex_error_info", nullptr}};
  auto emitting = emit_codex_event(std::move(event), *writer);
  co_await std::move(emitting);
  exit.send_exit(ExecutorExitResult::Failure);
}

}  // namespace

NewConversationParams compaction_settings(const Codex& config, const fs::path& current_dir,
                                          const std::optional<std::string>& instructions, std::string_view language) {
  NewConversationParams settings = config.build_new_conversation_params(current_dir, language);
  settings.developer_instructions = compose_codex_developer_instructions(config.developer_instructions, language);
  settings.compact_prompt = compose_codex_compact_prompt(instructions ? instructions : config.compact_prompt, language);
  settings.config.reset();
  return settings;
}

asio::awaitable<std::expected<void, ExecutorError>> perform_compact(CodexEngine& engine, Codex config,
                                                                    fs::path current_dir, std::string session_id,
                                                                    std::optional<std::string> instructions,
                                                                    std::string language, LogWriter& writer) {
  auto finding = utils::run_blocking([&] { return SessionHandler::find_rollout_file_path(session_id); });
  auto rollout = co_await std::move(finding);
  if (!rollout) co_return std::unexpected(ExecutorError::io(rollout.error().to_string()));
  auto settings = compaction_settings(config, current_dir, instructions, language);
  auto loading = engine.load_config(std::move(settings));
  if (auto done = co_await std::move(loading); !done)
    co_return std::unexpected(ExecutorError::io(std::move(done.error())));
  auto starting = engine.start();
  if (auto done = co_await std::move(starting); !done)
    co_return std::unexpected(ExecutorError::io(std::move(done.error())));
  auto reading = engine.read_history(std::move(*rollout));
  if (auto done = co_await std::move(reading); !done)
    co_return std::unexpected(ExecutorError::io(std::move(done.error())));
  auto resuming = engine.resume_thread();
  if (auto done = co_await std::move(resuming); !done)
    co_return std::unexpected(ExecutorError::io(std::move(done.error())));
  auto submitting = engine.submit(CodexEngine::Op::compact);
  if (auto done = co_await std::move(submitting); !done)
    co_return std::unexpected(ExecutorError::io(std::move(done.error())));
  for (;;) {
    auto waiting = engine.next_event();
    auto event = co_await std::move(waiting);
    if (!event) co_return std::unexpected(ExecutorError::io(std::move(event.error())));
    const bool complete = utils::json::text_member_or(*event, "type") == "task_complete";
    auto emitting = emit_codex_event(std::move(*event), writer);
    if (auto emitted = co_await std::move(emitting); !emitted) co_return std::unexpected(std::move(emitted.error()));
    if (complete) break;
  }
  auto stopping = engine.submit(CodexEngine::Op::shutdown);
  co_await std::move(stopping);
  for (;;) {
    auto draining = engine.next_event();
    auto event = co_await std::move(draining);
    if (!event || utils::json::text_member_or(*event, "type") == "shutdown_complete") break;
  }
  co_return std::expected<void, ExecutorError>{};
}

asio::awaitable<std::expected<SpawnedChild, ExecutorError>> start_compaction(Codex config, std::string session_id,
                                                                             fs::path current_dir,
                                                                             std::optional<std::string> instructions,
                                                                             ExecutionEnv env) {
  auto starting = spawn_local_output_process();
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(ExecutorError::io(started.error()));
  auto [sender, receiver] = utils::make_oneshot<ExecutorExitResult>();
  utils::CancellationToken cancel;
  std::string language = env.commit_language;
  auto engine = app_server_engine(config, current_dir, std::move(env), cancel);
  const auto ex = co_await asio::this_coro::executor;
  utils::spawn(ex,
               compaction_task(std::move(engine), std::move(config), std::move(current_dir), std::move(session_id),
                               std::move(instructions), std::move(language), LogWriter::create(std::move(started->second)),
                               ExitSignalSender(std::move(sender)), cancel),
               "Codex compaction");
  co_return SpawnedChild{std::move(started->first), std::move(receiver), std::move(cancel)};
}

}  // namespace zq::executors::agents::codex
