/*
 * Starts Codex runs and decides what kind of run a prompt needs. New and follow-up prompts both
 * pass through dispatch_prompt, which leads to an ordinary session, an MCP listing, a compaction
 * or a fixed reply, while a review goes straight to spawn_inner. Fixed replies start no Codex:
 * they are written as "codex/event" lines, the same form the MCP report uses, so they take the
 * same way through the log. Reading the log is separate: normalize_logs first pairs a live run
 * with the plan hand-over stored for its worktree.
 */
#include "executors/agents/codex/executor.h"

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>

#include "executors/agents/codex/compaction.h"
#include "executors/agents/codex/launch.h"
#include "executors/agents/codex/normalizer.h"
#include "executors/agents/codex/reports.h"
#include "executors/agents/codex/rollout.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/logs/default_slash_commands.h"
#include "executors/output_child.h"
#include "executors/verification.h"
#include "utils/async/msg_store.h"
#include "utils/json/member_text.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Making the builder and building the parts can each fail; both become a command_build error, so
// callers can stop before any process is started.
std::expected<CommandParts, ExecutorError> codex_command(const Codex& config) {
  auto builder = config.build_command_builder();
  if (!builder) return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  return std::move(*parts);
}

// Takes its arguments by value because it runs on after spawn_static_reply_helper has returned.
// The exit is sent after the write, so the reply is in the log before the run ends, and it is sent
// on failure too, as otherwise nothing would end the run.
asio::awaitable<void> static_reply_task(std::shared_ptr<LogWriter> writer, Json event, ExitSignalSender exit) {
  auto emitting = emit_codex_event(std::move(event), *writer);
  auto emitted = co_await std::move(emitting);
  if (!emitted) spdlog::error("Failed to emit slash command output: {}", emitted.error().to_string());
  exit.send_exit(emitted ? ExecutorExitResult::Success : ExecutorExitResult::Failure);
}

asio::awaitable<SpawnResult> init_command(Codex config, fs::path current_dir, std::optional<std::string> session_id,
                                          ExecutionEnv env) {
  // The link itself is looked at, so an AGENTS.md that links to a missing target also counts as
  // existing and is not overwritten. Any lookup error, not just a missing file, leads on to the
  // init run.
  std::error_code ec;
  (void)fs::symlink_status(current_dir / "AGENTS.md", ec);
  if (!ec) {
    auto replying = spawn_static_reply_helper(
        StaticMessage{"`AGENTS.md` already exists. Skipping `/init` to avoid overwriting it."});
    co_return co_await std::move(replying);
  }
  // From here on it is an ordinary prompt, so the configured additions and the verification text
  // are applied to it as well.
  auto starting = spawn_with_prompt(std::move(config), std::move(current_dir), std::string(kInitPrompt),
                                    std::move(session_id), std::move(env));
  co_return co_await std::move(starting);
}

// Pages until the app server gives no cursor, then the report as one message;
// the run ends with it, as nothing else will end it.
asio::awaitable<std::expected<void, ExecutorError>> mcp_body(std::shared_ptr<AppServerClient> client,
                                                             ExitSignalSender exit) {
  // The app server expects this handshake before any other request.
  auto initializing = client->initialize();
  if (auto initialized = co_await std::move(initializing); !initialized)
    co_return std::unexpected(std::move(initialized.error()));
  std::vector<Json> servers;
  std::optional<std::string> cursor;
  // The first request carries no cursor. With answers whose nextCursor is "a" and then null, two
  // requests are made and the servers of both pages are reported together; an error on a later
  // page drops those already collected.
  do {
    auto listing = client->list_mcp_server_status(cursor);
    auto page = co_await std::move(listing);
    if (!page) co_return std::unexpected(std::move(page.error()));
    const Json& answer = page->get();
    // A page without a "data" array adds no servers but its cursor is still followed; entries that
    // are not objects are skipped.
    if (const auto data = answer.find("data"); data != answer.end() && data->is_array())
      for (const auto& server : *data)
        if (server.is_object()) servers.push_back(server);
    const auto next = answer.find("nextCursor");
    // The cursor is copied out as a string because the page it comes from dies at the end of this
    // round. A missing or non-string cursor ends the loop.
    cursor = next != answer.end() && next->is_string() ? std::optional(next->get<std::string>()) : std::nullopt;
  } while (cursor);
  auto emitting = emit_codex_event(Json{{"type", "agent_message"}, {"message", format_mcp_status(servers)}},
                                   *client->log_writer());
  if (auto emitted = co_await std::move(emitting); !emitted) co_return std::unexpected(std::move(emitted.error()));
  // Sent after the report is written, so the report cannot be cut off by the end of the run.
  exit.send_exit(ExecutorExitResult::Success);
  co_return std::expected<void, ExecutorError>{};
}

// A replay: the run is over and its plan is nobody's.
bool ended(const utils::MsgStore& store) {
  return std::ranges::any_of(store.get_history(), [](const utils::LogMsg& msg) { return msg.is<utils::LogMsg::Finished>(); });
}

}  // namespace

// With plan set, "fix it" becomes "/plan ", the rules, a blank line and then the prompt with its
// additions. A prompt such as "  /foo" gets no prefix.
std::string compose_codex_prompt(const Codex& config, std::string_view prompt, const RepoContext& repo) {
  const std::string_view lead = utils::trim_whitespace_start(prompt);
  // Decided on the user's own prompt, before anything is added. Leading blanks are ignored for
  // this test but stay in the text.
  const bool slash_first = lead.starts_with('/');
  std::string text = config.append_prompt.combine_prompt(prompt);
  if (auto verification = detect_project_verification(repo.workspace_root, repo.repo_names))
    text += "\n\n[Closed-Loop Verification — Auto-Detected]\n" + *verification;
  // Done last, so that "/plan " stands at the very start of the text, where a slash command has to
  // be.
  if (config.plan.value_or(false) && !slash_first) text = "/plan " + std::string(kPlanModeRules) + "\n\n" + text;
  return text;
}

asio::awaitable<SpawnResult> spawn_with_prompt(Codex config, fs::path current_dir, std::string prompt,
                                               std::optional<std::string> session_id, ExecutionEnv env) {
  auto command = codex_command(config);
  if (!command) co_return std::unexpected(std::move(command.error()));
  // Reads config and the repo context, so it has to run before the next statement moves both away.
  std::string text = compose_codex_prompt(config, prompt, env.repo_context);
  auto starting = spawn_inner(std::move(config), std::move(current_dir), std::move(*command),
                              UserMessageRequest{std::move(text)}, std::move(env), std::move(session_id));
  co_return co_await std::move(starting);
}

// The writer is held by reference: the caller must keep it alive until the write has been awaited.
asio::awaitable<std::expected<void, ExecutorError>> emit_codex_event(Json event, LogWriter& writer) {
  // The earlier messages of a resumed session are dropped before logging; other events pass
  // unchanged.
  if (utils::json::text_member_or(event, "type") == "session_configured") event.erase("initial_messages");
  std::string line;
  try {
    // dump() throws on text that is not valid UTF-8; that becomes an io error instead of an
    // exception leaving the coroutine.
    line = Json{{"method", "codex/event"}, {"params", {{"msg", std::move(event)}}}}.dump();
  } catch (const nlohmann::json::exception& e) {
    co_return std::unexpected(ExecutorError::io(e.what()));
  }
  auto writing = writer.log_raw(std::move(line));
  if (auto written = co_await std::move(writing); !written) co_return std::unexpected(ExecutorError::io(written.error()));
  co_return std::expected<void, ExecutorError>{};
}

asio::awaitable<SpawnResult> spawn_static_reply_helper(StaticReply reply) {
  const Json event = std::holds_alternative<StaticMessage>(reply)
                         ? Json{{"type", "agent_message"}, {"message", std::get<StaticMessage>(reply).text}}
                         : Json{{"type", "error"}, {"message", std::get<StaticError>(reply).text},
                                {"codex_error_info", nullptr}};
  // This local process takes the place of Codex as the run's child, so callers handle a fixed
  // reply like any other run.
  auto starting = spawn_local_output_process();
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(ExecutorError::io(started.error()));
  auto [sender, receiver] = utils::make_oneshot<ExecutorExitResult>();
  const auto ex = co_await asio::this_coro::executor;
  // The task gets the output end and the exit sender, the returned child the process and the
  // receiver. The function returns without waiting for the write.
  utils::spawn(ex,
               static_reply_task(LogWriter::create(std::move(started->second)), event,
                                 ExitSignalSender(std::move(sender))),
               "Codex static reply");
  co_return SpawnedChild{std::move(started->first), std::move(receiver), std::nullopt};
}

asio::awaitable<SpawnResult> handle_app_server_slash_command(Codex config, CodexSlashCommand command,
                                                             fs::path current_dir, ExecutionEnv env) {
  auto parts = codex_command(config);
  if (!parts) co_return std::unexpected(std::move(parts.error()));
  const bool is_mcp = std::holds_alternative<slash::Mcp>(command);
  // The lambda is a coroutine, and is_mcp lives in the lambda object rather than in the
  // coroutine's frame, so the body must stay alive until the coroutine has read it. Other commands
  // are refused here, after the app server was started.
  SessionBody body = [is_mcp](std::shared_ptr<AppServerClient> client,
                              ExitSignalSender exit) -> asio::awaitable<std::expected<void, ExecutorError>> {
    if (!is_mcp) co_return std::unexpected(ExecutorError::io("Unsupported Codex slash command"));
    auto running = mcp_body(std::move(client), std::move(exit));
    co_return co_await std::move(running);
  };
  auto starting = spawn_app_server(std::move(config), std::move(current_dir), std::move(*parts), std::move(env),
                                   std::move(body));
  co_return co_await std::move(starting);
}

std::expected<std::string, ExecutorError> status_report(const Codex& config,
                                                        const std::optional<std::string>& session_id) {
  // Without a session there is no rollout to read, so the report covers the configuration alone.
  if (!session_id) return format_status(config, std::nullopt, std::nullopt);
  // Finding and reading the rollout blocks, so this function is meant for a blocking worker, as in
  // dispatch_prompt.
  auto path = SessionHandler::find_rollout_file_path(*session_id);
  if (!path) return std::unexpected(ExecutorError::io(path.error().to_string()));
  auto items = read_rollout_items(*path);
  if (!items) return std::unexpected(ExecutorError::io(items.error()));
  return format_status(config, latest_turn_context(*items), latest_token_usage(*items));
}

asio::awaitable<SpawnResult> dispatch_prompt(Codex config, fs::path current_dir, std::string prompt,
                                             std::optional<std::string> session_id, ExecutionEnv env) {
  const auto command = CodexSlashCommand::parse(prompt);
  std::optional<StaticReply> reply;
  // A prompt that parse does not turn into a command goes to Codex as ordinary text.
  if (!command) {
    auto starting = spawn_with_prompt(std::move(config), std::move(current_dir), std::move(prompt),
                                      std::move(session_id), std::move(env));
    co_return co_await std::move(starting);
  }
  if (std::holds_alternative<slash::Init>(*command)) {
    auto starting = init_command(std::move(config), std::move(current_dir), std::move(session_id), std::move(env));
    co_return co_await std::move(starting);
  }
  if (std::holds_alternative<slash::Mcp>(*command)) {
    auto starting = handle_app_server_slash_command(std::move(config), *command, std::move(current_dir), std::move(env));
    co_return co_await std::move(starting);
  }
  if (std::holds_alternative<slash::Status>(*command)) {
    // The lambda borrows config and session_id from this frame, so it is awaited at once and
    // neither may be moved away before.
    auto reporting = utils::run_blocking([&] { return status_report(config, session_id); });
    auto report = co_await std::move(reporting);
    // A failed report is shown to the user as an error message in the log; the spawn itself still
    // succeeds.
    reply = report ? StaticReply(StaticMessage{std::move(*report)})
                   : StaticReply(StaticError{"Status unavailable: " + report.error().to_string()});
  } else if (!session_id) {
    reply = StaticMessage{"_No active session to compact._"};
  } else {
    // Reached with a session present and Compact as the remaining kind. std::get throws for any
    // other, so a new command needs its own branch above.
    auto starting = start_compaction(std::move(config), std::move(*session_id), std::move(current_dir),
                                     std::get<slash::Compact>(*command).instructions, std::move(env));
    co_return co_await std::move(starting);
  }
  // Just the status and the missing session get here, and both have set the reply.
  auto replying = spawn_static_reply_helper(std::move(*reply));
  co_return co_await std::move(replying);
}

// ---- entry points ----

asio::awaitable<SpawnResult> Codex::spawn(fs::path current_dir, std::string prompt, ExecutionEnv env) const {
  // Not a coroutine itself: *this is copied during the call, so the returned awaitable does not
  // depend on this object's lifetime.
  return dispatch_prompt(*this, std::move(current_dir), std::move(prompt), std::nullopt, std::move(env));
}

asio::awaitable<SpawnResult> Codex::spawn_follow_up(fs::path current_dir, std::string prompt, std::string session_id,
                                                    std::optional<std::string>, ExecutionEnv env) const {
  return dispatch_prompt(*this, std::move(current_dir), std::move(prompt), std::move(session_id), std::move(env));
}

asio::awaitable<SpawnResult> Codex::spawn_review(fs::path current_dir, std::string prompt,
                                                 std::optional<std::string> session_id, ExecutionEnv env) const {
  auto command = codex_command(*this);
  // This function is not a coroutine either, so the error needs a small one to carry it. It is
  // passed as a parameter, which is kept in that coroutine's frame.
  if (!command) return [](ExecutorError e) -> asio::awaitable<SpawnResult> { co_return std::unexpected(std::move(e)); }(
                    std::move(command.error()));
  // The prompt is sent as review instructions as it stands: it is not parsed for slash commands
  // and gets none of compose_codex_prompt's additions.
  ReviewRequest review{utils::json::Value(Json{{"type", "custom"}, {"instructions", std::move(prompt)}})};
  return spawn_inner(*this, std::move(current_dir), std::move(*command), std::move(review), std::move(env),
                     std::move(session_id));
}

void Codex::normalize_logs(const std::shared_ptr<utils::MsgStore>& store, const fs::path& worktree_path,
                           const utils::Executor& ex) const {
  std::optional<PlanHandOver> item;
  // A finished store must not take the entry, which may belong to a live run in the same worktree.
  if (plan_hand_overs.table && !ended(*store)) item = plan_hand_overs.table->take(worktree_path);
  // Without an entry the normalizer still gets a slot of its own, empty and shared with nobody,
  // and a null sender.
  if (!item) item = PlanHandOver{std::make_shared<PendingPlanSlot>(), nullptr};
  codex::normalize_logs(store, worktree_path, std::move(item->pending_plan), std::move(item->plan_sender), ex);
}

asio::awaitable<std::expected<utils::BoxedStream<logs::JsonPatch>, ExecutorError>> Codex::available_slash_commands(
    fs::path) const {
  // The list is fixed and does not depend on the directory.
  co_return logs::slash_commands_stream(codex_slash_commands());
}

}  // namespace zq::executors::agents::codex
