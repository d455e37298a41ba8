/*
 * Starts an agent process and drives one protocol session with it over its standard streams. The
 * launch part resolves the command, spawns the child and hands its pipes to a detached session
 * coroutine, then returns the child with an exit signal and a cancellation token. The session sets
 * itself up by requests and loops over prompts; the client's handlers and the loop put events into
 * one queue, which the pump drains into the log and the history. Shutdown depends on its order:
 * close the queue, wait for the pump, send the exit result, cancel the session, stop the reader.
 */
#include "executors/agents/acp/harness.h"

#include <spdlog/spdlog.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <utility>

#include "executors/agents/acp/client.h"
#include "executors/agents/acp/request_failure.h"
#include "executors/agents/acp/session_manager.h"
#include "executors/child_start.h"
#include "executors/log_writer.h"
#include "executors/output_child.h"
#include "utils/async/latch.h"
#include "utils/net/jsonrpc_peer.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::acp {

namespace {

namespace asio = boost::asio;
namespace rpc = utils::jsonrpc;
using Json = nlohmann::ordered_json;
using SpawnResult = std::expected<SpawnedChild, ExecutorError>;

// What the session task owns for one run.
struct AcpSessionContext {
  utils::PipeWriter stdin_writer;
  utils::PipeReader stdout_reader;
  utils::PipeWriter log_pipe;
  // On the path where the history store cannot be opened this goes away unsent, and the receiver
  // then gets no result.
  utils::OneShotSender<ExecutorExitResult> exit_sender;
  // Shares its state with the token returned in SpawnedChild, so a cancel by the caller reaches
  // the prompt loop and the client.
  utils::CancellationToken cancel;
  std::filesystem::path current_dir;
  std::string prompt;
  AcpAgentHarness harness;
  // Empty for a first run. When set, it switches on the history fork, the history in the session
  // parameters and the resume prompt.
  std::optional<std::string> resume_id;
  std::shared_ptr<ExecutorApprovalService> approvals;
  RepoContext repo_context;
  CommitReminder commit_reminder;
};

std::string harness_event_json(const AcpEvent& event) {
  std::string out;
  utils::json::append_json(out, event);
  return out;
}

// Agent text may hold invalid UTF-8; the default error handler of dump would throw out of the
// session coroutine, so bad bytes are replaced. A string keeps its JSON quotes, so a stop reason
// is logged as "end_turn" with them.
std::string harness_dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// "error <code> <message> <data>", as the debug line reads.
std::string harness_debug_error(const rpc::NoAnswer& failure) {
  // A member the agent left out prints as null: code -32603 with message "Internal error" and no
  // data reads: error -32603 "Internal error" null.
  if (failure.kind == rpc::NoAnswer::Kind::error_response) {
    const Json& error = failure.error.get();
    return "error " + harness_dump(error.value("code", Json())) + " " + harness_dump(error.value("message", Json())) +
           " " + harness_dump(error.value("data", Json()));
  }
  if (failure.kind == rpc::NoAnswer::Kind::shutdown)
    return R"(error -32603 "Internal error" "server shut down unexpectedly")";
  return "error -32603 " + request_failure_text(failure);
}

// The values are owned by the coroutine frame while it is suspended, but the peer is held by
// reference and must outlive the await. Ids come from the peer's counter, so "initialize" goes out
// with id 1.
asio::awaitable<rpc::Answer> harness_request(const rpc::Peer& peer, std::string method, Json params,
                                             utils::CancellationToken cancel) {
  auto requesting = peer.request(rpc::Id(peer.next_request_id()), std::move(method), utils::json::Value(std::move(params)),
                                 std::move(cancel));
  co_return co_await std::move(requesting);
}

// A notification has no answer to wait for. The turn it stops ends when the pending
// "session/prompt" request is answered, so the prompt loop goes on from there.
asio::awaitable<void> harness_cancel_session(const rpc::Peer& peer, std::string session_id) {
  auto sending = peer.send_notification("session/cancel", utils::json::Value(Json{{"sessionId", std::move(session_id)}}));
  co_await std::move(sending);
}

// The closure shares ownership of the manager, so the store stays alive while the work runs apart
// from the caller. Work should capture by value for the same reason; what it returns is the result
// of the await.
template <class F>
auto harness_store(std::shared_ptr<SessionManager> manager, F work) {
  return utils::run_blocking([manager = std::move(manager), work = std::move(work)] { return work(*manager); });
}

// What the pump has taken and not yet written.
struct PumpOutput {
  std::string lines;    // log lines, each with its line feed
  std::string history;  // history lines, each with its line feed
};

// Each buffer is swapped for an empty one before the coroutine suspends, so nothing is written
// twice and the caller can fill it again. The log is written before the history, and an empty
// buffer costs no write.
asio::awaitable<void> harness_flush(PumpOutput& out, const std::shared_ptr<LogWriter>& log,
                                    const std::shared_ptr<SessionManager>& manager, const std::string& history_session_id) {
  if (!out.lines.empty()) {
    auto logging = log->log_lines(std::exchange(out.lines, {}));
    co_await std::move(logging);
  }
  if (!out.history.empty()) {
    auto storing = harness_store(manager, [id = history_session_id, lines = std::exchange(out.history, {})](
                                              const SessionManager& m) { return m.append_history_lines(id, lines); });
    co_await std::move(storing);
  }
}

// Writes each event as its log line and into the history, in order, until
// the queue is closed and empty; what queued up meanwhile goes out in one
// write each. A denial with a reason first stops the agent's turn so the
// reason can go back as the next prompt.
asio::awaitable<void> harness_event_pump(std::shared_ptr<EventQueue> events, std::shared_ptr<LogWriter> log,
                                         std::shared_ptr<SessionManager> manager, rpc::Peer peer,
                                         std::string protocol_session_id, std::string history_session_id,
                                         std::shared_ptr<utils::Latch> done) {
  PumpOutput out;
  for (;;) {
    auto receiving = events->next_batch();
    auto batch = co_await std::move(receiving);
    // While the queue is open the wait lasts until something arrives, so an empty batch means the
    // end. The session must therefore close the queue before it waits on the latch, or neither
    // side would finish.
    if (batch.empty()) break;
    for (const auto& event : batch) {
      if (event.kind() == AcpEvent::Kind::ApprovalResponse) {
        const auto& status = event.payload<AcpEvent::Kind::ApprovalResponse>().status;
        // A reason made of blanks counts as no reason: "   " leaves the turn running, just as a
        // plain denial does.
        if (status.kind == utils::ApprovalStatus::Kind::denied && status.reason &&
            !utils::trim_whitespace(*status.reason).empty()) {
          // Events ahead of the denial are written out before the agent is told to stop. The
          // denial itself joins the buffer after the cancel.
          auto flushing = harness_flush(out, log, manager, history_session_id);
          co_await std::move(flushing);
          // The agent knows the session by the protocol id; the history id may be a different one
          // and serves just the store.
          auto cancelling = harness_cancel_session(peer, protocol_session_id);
          co_await std::move(cancelling);
        }
      }
      out.lines += harness_event_json(event);
      out.lines += '\n';
      // Some kinds have no history form, such as Done, and go to the log alone.
      if (auto stored = history_line(event)) {
        out.history += *stored;
        out.history += '\n';
      }
    }
    auto flushing = harness_flush(out, log, manager, history_session_id);
    co_await std::move(flushing);
  }
  // Reached after the last flush, so whoever waits on the latch knows that log and history have
  // been handed their final lines.
  done->open();
}

// Stops the peer's reader and waits until it let go of the agent's streams.
asio::awaitable<void> harness_stop_reader(utils::CancellationToken reader_stop, utils::OneShotReceiver<rpc::Ending> ending) {
  reader_stop.cancel();
  auto waiting = ending.receive();
  co_await std::move(waiting);
}

// The frame owns the whole context until the coroutine ends, which keeps the pipes and the exit
// sender alive without the launcher. Returning early is how they are let go.
asio::awaitable<void> acp_session(AcpSessionContext ctx) {
  ExitSignalSender exit(std::move(ctx.exit_sender));
  auto log = LogWriter::create(std::move(ctx.log_pipe));
  auto opening = utils::run_blocking([ns = ctx.harness.session_namespace] { return SessionManager::create(ns); });
  auto opened = co_await std::move(opening);
  // No peer exists yet at this point, so the agent has received nothing, and the exit sender is
  // dropped without a result.
  if (!opened) {
    spdlog::error("Failed to create session manager: {}", opened.error().message);
    co_return;
  }
  auto manager = std::make_shared<SessionManager>(std::move(*opened));

  auto events = std::make_shared<EventQueue>();
  auto client = std::make_shared<AcpClient>(events, ctx.approvals, ctx.cancel);
  // Queued before the reader starts, so the user's event precedes whatever the agent sends. It
  // records the user's own text, not the longer resume prompt of a follow-up.
  client->record_user_prompt_event(ctx.prompt);
  const auto ex = co_await asio::this_coro::executor;
  // Separate from the run's token: a cancelled run keeps its reader until the end, so the closing
  // notification can still go out first.
  utils::CancellationToken reader_stop;
  auto [peer, ending] = rpc::Peer::spawn(ex, std::move(ctx.stdin_writer), std::move(ctx.stdout_reader), client,
                                         reader_stop, rpc::Options{.write_version = true});

  // The session's set-up waits for its answers; the run's token stops prompts only.
  const utils::CancellationToken set_up;
  // Both file access and terminals are declared as not offered, which matches the client: it
  // answers such requests with "Method not found".
  Json initialize{{"protocolVersion", 1},
                  {"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}}};
  auto initializing = harness_request(peer, "initialize", std::move(initialize), set_up);
  // Its failure shows only when the session then fails too; its answer lists
  // the sign-in methods a failed session points to.
  const rpc::Answer initialized = co_await std::move(initializing);

  std::optional<std::string> new_history_id;
  Json session_params{{"cwd", ctx.current_dir.string()}, {"mcpServers", Json::array()}};
  if (ctx.resume_id) {
    // The follow-up works on a copy under a fresh id, so the earlier run's history file stays as
    // it was. A source that does not exist or is refused gives an empty copy, and the run goes on.
    new_history_id = utils::Uuid::new_v4().to_string();
    auto forking = harness_store(manager, [from = *ctx.resume_id, to = *new_history_id](const SessionManager& m) {
      return m.fork_session(from, to);
    });
    co_await std::move(forking);
    auto reading = harness_store(manager, [id = *new_history_id](const SessionManager& m) { return m.read_session_raw(id); });
    auto history = co_await std::move(reading);
    // The file's bytes are made valid UTF-8 because they travel inside a JSON string. If reading
    // fails, the session is opened without the history member.
    if (history) session_params["_meta"] = Json{{"history_jsonl", utils::utf8_lossy(*history)}};
  }
  auto creating = harness_request(peer, "session/new", std::move(session_params), set_up);
  auto created = co_await std::move(creating);
  std::string protocol_session_id;
  if (created) {
    const Json& result = created->get();
    auto id = result.is_object() ? result.find("sessionId") : result.end();
    // A result that is no object, has no id, or has one that is not a string leaves the id empty;
    // {"sessionId": 7} ends in the same branch as a refusal.
    if (result.is_object() && id != result.end() && id->is_string()) protocol_session_id = id->get<std::string>();
  }
  if (protocol_session_id.empty()) {
    spdlog::error("Failed to create session: {}",
                  created ? std::string("missing field `sessionId`") : request_failure_text(created.error()));
    // The pump was not started yet, so the queued user event is dropped here and the log holds
    // just the failure lines.
    events->close();
    auto stopping = harness_stop_reader(reader_stop, std::move(ending));
    co_await std::move(stopping);
    // What the agent said is the run's conversation, and the run failed.
    std::string lines;
    const utils::json::Value offered = initialized ? *initialized : utils::json::Value();
    // The failure of "initialize" comes first, as it happened first. The offered methods are a
    // null value in that case.
    if (!initialized) lines += acp_event_line(session_start_failure_event(initialized.error(), offered));
    const std::string session_line =
        acp_event_line(created ? AcpEvent::make<AcpEvent::Kind::Error>("The agent answered no session id")
                               : session_start_failure_event(created.error(), offered));
    // If both requests failed alike, one line is enough: two answers of "Authentication required"
    // give a single SetupRequired. With a good "initialize" the text is still empty, so the
    // session's line is added.
    if (session_line != lines) lines += session_line;
    auto logging = log->log_lines(std::move(lines));
    co_await std::move(logging);
    exit.send_exit(ExecutorExitResult::Failure);
    co_return;
  }
  // The agent's id names the history file only when it is a plain name.
  std::string history_session_id = new_history_id.value_or(
      is_valid_session_id(protocol_session_id) ? protocol_session_id : utils::Uuid::new_v4().to_string());
  std::string prompt = ctx.prompt;
  if (ctx.resume_id) {
    auto building = harness_store(manager, [id = history_session_id, p = ctx.prompt](const SessionManager& m) {
      return m.generate_resume_prompt(id, p);
    });
    // If no resume prompt can be built, the user's plain prompt is sent instead.
    if (auto resume = co_await std::move(building)) prompt = std::move(*resume);
  }

  // Written directly and before the pump starts, so it is the first log line although the user's
  // event was queued earlier. It carries the history id, since a follow-up finds the history by
  // that name.
  auto starting = log->log_raw(harness_event_json(AcpEvent::make<AcpEvent::Kind::SessionStart>(history_session_id)));
  co_await std::move(starting);

  // A model the agent refuses is logged as an error and the run continues; the mode below is
  // handled the same way.
  if (ctx.harness.model) {
    auto selecting = harness_request(peer, "session/set_model",
                                     Json{{"sessionId", protocol_session_id}, {"modelId", *ctx.harness.model}}, set_up);
    if (auto selected = co_await std::move(selecting); !selected)
      spdlog::error("Failed to set session model: {}", request_failure_text(selected.error()));
  }
  if (ctx.harness.mode) {
    auto selecting = harness_request(peer, "session/set_mode",
                                     Json{{"sessionId", protocol_session_id}, {"modeId", *ctx.harness.mode}}, set_up);
    if (auto selected = co_await std::move(selecting); !selected)
      spdlog::error("Failed to set session mode: {}", request_failure_text(selected.error()));
  }

  auto pump_done = std::make_shared<utils::Latch>();
  // Started this late because it needs both session ids and must not write ahead of the session
  // line. Events gathered during set-up waited in the queue.
  utils::spawn(ex, harness_event_pump(events, log, manager, peer, protocol_session_id, history_session_id, pump_done),
               "ACP event pump");

  std::optional<std::string> pending = std::move(prompt);
  bool reminder_sent = false;
  // Stays set once a prompt failed, even if a later one in the same run succeeds.
  bool prompt_failed = false;
  while (pending) {
    std::string text = std::move(*pending);
    // An optional that was moved from still counts as holding a value; the reset makes it mean
    // "nothing queued" again.
    pending.reset();
    // Catches a cancel that came during set-up: no prompt is sent, and the run still ends through
    // the normal shutdown with Success.
    if (ctx.cancel.is_cancelled()) {
      spdlog::debug("ACP executor cancelled, stopping prompt loop");
      break;
    }
    Json request{{"sessionId", protocol_session_id}, {"prompt", Json::array({{{"type", "text"}, {"text", text}}})}};
    spdlog::trace("sending ACP prompt request req={}", harness_dump(request));
    auto prompting = harness_request(peer, "session/prompt", std::move(request), ctx.cancel);
    auto answer = co_await std::move(prompting);
    // Leaves without a Done or Error event and without marking the prompt as failed.
    if (!answer && answer.error().kind == rpc::NoAnswer::Kind::cancelled) {
      spdlog::debug("ACP executor cancelled during prompt");
      break;
    }
    if (answer) {
      std::string stop_reason;
      // The reason keeps its JSON form; an answer without one gives a Done event with empty text.
      if (answer->get().is_object())
        if (auto reason = answer->get().find("stopReason"); reason != answer->get().end()) stop_reason = harness_dump(*reason);
      events->send(AcpEvent::make<AcpEvent::Kind::Done>(std::move(stop_reason)));
    } else {
      prompt_failed = true;
      spdlog::debug("{}", harness_debug_error(answer.error()));
      // The agent is gone, so there is no answer of its own to log. The run still fails through
      // the flag set above.
      if (answer.error().kind == rpc::NoAnswer::Kind::shutdown)
        spdlog::debug("ACP server killed");
      else
        events->send(AcpEvent::make<AcpEvent::Kind::Error>(request_failure_text(answer.error())));
    }
    // Taken after the turn ended, so it holds the denial reasons gathered during it, joined by
    // line feeds: "Use b.txt" and "Or c.txt" become one prompt of two lines.
    auto taking = client->take_feedback();
    std::string feedback = co_await std::move(taking);
    if (!feedback.empty()) {
      spdlog::trace("sending ACP follow-up feedback feedback={}", feedback);
      pending = std::move(feedback);
      // Feedback goes ahead of the reminder and does not use it up; the reminder can still follow
      // a later turn.
      continue;
    }
    // The flag limits a run to one reminder, even if the agent leaves its work uncommitted after
    // it.
    if (reminder_sent || ctx.cancel.is_cancelled()) break;
    auto reminding = ctx.commit_reminder.for_changes(ctx.repo_context);
    auto reminder = co_await std::move(reminding);
    if (!reminder) break;
    reminder_sent = true;
    spdlog::debug("Sending commit reminder to ACP session");
    pending = std::move(*reminder);
  }

  // Every line queued so far is written before the outcome goes out.
  events->close();
  auto draining = pump_done->wait();
  co_await std::move(draining);
  // A crashed agent or a failed prompt is no completed run.
  exit.send_exit(prompt_failed && !ctx.cancel.is_cancelled() ? ExecutorExitResult::Failure : ExecutorExitResult::Success);
  // Sent after a normal end as well, and while the peer still runs. The exit result is already
  // out, so the caller does not wait for this.
  auto cancelling = harness_cancel_session(peer, protocol_session_id);
  co_await std::move(cancelling);
  auto stopping = harness_stop_reader(reader_stop, std::move(ending));
  co_await std::move(stopping);
}

// Arguments are taken by value because launch returns this awaitable before its body has run;
// references to launch's own parameters would be dangling by then.
asio::awaitable<SpawnResult> harness_launch(AcpAgentHarness harness, std::filesystem::path current_dir, std::string prompt,
                                            CommandParts command, ExecutionEnv env, CmdOverrides overrides,
                                            std::shared_ptr<ExecutorApprovalService> approvals,
                                            std::optional<std::string> resume_id) {
  auto resolving = CommandParts::resolve(std::move(command));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  auto options = child_start_options(*resolved, current_dir);
  // Set first so that later values replace it: a profile with NODE_NO_WARNINGS=0 gives the child
  // 0.
  options.env_set.emplace_back("NODE_NO_WARNINGS", "1");
  // The run's and the profile's variables win over npm's and Node's quiet.
  ExecutionEnv(env).with_profile(overrides).apply_to_command(options);

  auto started = utils::spawn(options);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  utils::Child child = std::move(*started);
  // If a pipe is not there, the child is stopped as part of this call, so the error returned below
  // leaves no agent running.
  auto taking = take_protocol_pipes(child, missing_pipe_texts());
  auto pipes = co_await std::move(taking);
  if (!pipes) co_return std::unexpected(ExecutorError::io(pipes.error()));

  auto [exit_sender, exit_signal] = utils::make_oneshot<ExecutorExitResult>();
  utils::CancellationToken cancel;
  // The values are matched to the fields by position, so a new field needs its place in both
  // lists.
  AcpSessionContext ctx{std::move(pipes->stdin_writer),
                        std::move(pipes->stdout_reader),
                        std::move(pipes->log_pipe),
                        std::move(exit_sender),
                        cancel,
                        std::move(current_dir),
                        std::move(prompt),
                        std::move(harness),
                        std::move(resume_id),
                        std::move(approvals),
                        env.repo_context,
                        env.reminder()};
  const auto ex = co_await asio::this_coro::executor;
  // One strand for the loop, the reader, the handlers and the pump: each
  // race of a request against cancellation runs on it.
  utils::spawn(asio::make_strand(ex), acp_session(std::move(ctx)), "ACP session");
  // From here on failures no longer show in this result; they reach the caller through the log and
  // the exit signal.
  co_return SpawnedChild{std::move(child), std::move(exit_signal), std::move(cancel)};
}

}  // namespace

// Standard output's text comes first, then standard input's.
MissingPipeTexts missing_pipe_texts() { return {"Child process has no stdout", "Child process has no stdin"}; }

asio::awaitable<SpawnResult> AcpAgentHarness::launch(std::filesystem::path current_dir, std::string prompt,
                                                     CommandParts command, ExecutionEnv env, CmdOverrides overrides,
                                                     std::shared_ptr<ExecutorApprovalService> approvals) const {
  return harness_launch(*this, std::move(current_dir), std::move(prompt), std::move(command), std::move(env),
                        std::move(overrides), std::move(approvals), std::nullopt);
}

asio::awaitable<SpawnResult> AcpAgentHarness::launch_follow_up(std::filesystem::path current_dir, std::string prompt,
                                                               CommandParts command, ExecutionEnv env,
                                                               CmdOverrides overrides,
                                                               std::shared_ptr<ExecutorApprovalService> approvals,
                                                               std::string session_id) const {
  return harness_launch(*this, std::move(current_dir), std::move(prompt), std::move(command), std::move(env),
                        std::move(overrides), std::move(approvals), std::move(session_id));
}

asio::awaitable<SpawnResult> launch_acp_agent(AcpAgentHarness harness,
                                              std::expected<CommandBuilder, CommandBuildError> builder,
                                              std::filesystem::path current_dir, std::string prompt, ExecutionEnv env,
                                              CmdOverrides overrides, std::shared_ptr<ExecutorApprovalService> approvals,
                                              std::optional<std::string> session_id) {
  // A builder that could not be made and a command that cannot be built both end here as the
  // start's error, before any process exists.
  if (!builder) co_return std::unexpected(ExecutorError::command_build(std::move(builder.error())));
  auto parts = builder->build();
  if (!parts) co_return std::unexpected(ExecutorError::command_build(std::move(parts.error())));
  auto launching = harness_launch(std::move(harness), std::move(current_dir), std::move(prompt), std::move(*parts),
                                  std::move(env), std::move(overrides), std::move(approvals), std::move(session_id));
  co_return co_await std::move(launching);
}

}  // namespace zq::executors::agents::acp
