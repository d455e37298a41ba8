/*
 * Starts the app server as a child and runs one session over its pipes in a detached task, while
 * the caller gets the child, an exit signal and a cancel token. spawn_inner turns the request into
 * a session body, spawn_app_server starts the process and wires the channels, and
 * codex_session_task runs the body on an attached client. A copied exit sender and the run's
 * cancel token link the parts: codex_watch_reader reports how the output ended, and the session
 * task reports a start that failed. Within a session the order is fixed: initialize, login check,
 * opening the conversation, registering it, then the prompt or the review.
 */
#include "executors/agents/codex/launch.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "executors/agents/codex/log_lines.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/child_start.h"
#include "executors/log_writer.h"
#include "executors/mcp/agent_config_file.h"
#include "executors/output_child.h"
#include "utils/net/jsonrpc_peer.h"
#include "utils/process/pipe_reader.h"

namespace zq::executors::agents::codex {

namespace {

namespace asio = boost::asio;
namespace rpc = utils::jsonrpc;
using SpawnResult = std::expected<SpawnedChild, ExecutorError>;
using Json = nlohmann::ordered_json;

// What the session task owns for one run.
struct CodexSessionInputs {
  utils::PipeWriter stdin_writer;
  utils::PipeReader stdout_reader;
  utils::PipeWriter log_pipe;
  utils::OneShotSender<ExecutorExitResult> exit_sender;
  // A copy of the token the caller gets in SpawnedChild: cancelling that one is seen here, by the
  // peer and by the reader watch.
  utils::CancellationToken cancel;
  ClientSettings settings;
  // Also handed to the run's normalizer through the plan table, so both sides must go through the
  // slot's mutex.
  std::shared_ptr<PendingPlanSlot> pending_plan;
  PlanReceiver plan_receiver;
  SessionBody body;
};

// A refusal's first sentence at most, without the list of methods that follows.
std::string launch_short(std::string_view text) {
  constexpr std::size_t kLimit = 160;
  // A text such as "Invalid request: unknown variant `getAuthStatus`, expected one of ..." is cut
  // before the comma; a text without that marker goes on whole to the length check.
  if (const auto expected = text.find(", expected"); expected != std::string_view::npos) text = text.substr(0, expected);
  // The limit counts bytes, not characters: 160 bytes pass unchanged, and 161 become the first 160
  // plus the ellipsis.
  if (text.size() > kLimit) return std::string(text.substr(0, kLimit)) + "…";
  return std::string(text);
}

// Recognises a refused method by its wording, since only the text is at hand here. The match is
// case-sensitive and finds either phrase anywhere in the text.
bool launch_is_unknown_method(std::string_view text) {
  return text.find("unknown variant") != std::string_view::npos || text.find("Method not found") != std::string_view::npos;
}

// The reader's end decides the run's outcome: a completed turn, or any end
// after the run was asked to stop, is a success; output that ended first, a
// read error or a failed callback is a failure.
asio::awaitable<void> codex_watch_reader(utils::OneShotReceiver<rpc::Ending> ending, ExitSignalSender exit,
                                         utils::CancellationToken cancel, utils::CancellationToken run_over) {
  auto waiting = ending.receive();
  // The result may be empty, when no ending was delivered; every use below tests it first, and an
  // empty one counts as a failure unless the run was cancelled.
  const auto ended = co_await std::move(waiting);
  if (ended && ended->kind == rpc::Ending::Kind::cancelled) spdlog::debug("Codex executor cancelled");
  if (ended && ended->kind == rpc::Ending::Kind::read_error)
    spdlog::warn("Error reading Codex output: {}", ended->error.message());
  // The token is read only after the ending arrived, so a read error that follows a stop still
  // yields Success, while the same error without a stop yields Failure.
  const bool ok = (ended && ended->kind == rpc::Ending::Kind::turn_over) || cancel.is_cancelled();
  // The plan approval listener holds this token; it has to be told of the end here, because a turn
  // that simply completes never cancels the run's own token.
  run_over.cancel();
  exit.send_exit(ok ? ExecutorExitResult::Success : ExecutorExitResult::Failure);
}

// Sends an exit itself only when the start failed. Once the body has succeeded the turn is still
// running, and its result comes from the reader watch. The inputs are taken by value because the
// task outlives the call that spawned it.
asio::awaitable<void> codex_session_task(CodexSessionInputs in) {
  ExitSignalSender exit(std::move(in.exit_sender));
  auto log_writer = LogWriter::create(std::move(in.log_pipe));
  std::optional<PlanReceiver> receiver;
  receiver.emplace(std::move(in.plan_receiver));
  auto client = AppServerClient::create(log_writer, std::move(in.settings), in.cancel, std::move(in.pending_plan),
                                        std::move(receiver));
  const auto ex = co_await asio::this_coro::executor;
  auto [peer, ending] = rpc::Peer::spawn(ex, std::move(in.stdin_writer), std::move(in.stdout_reader), client, in.cancel);
  utils::CancellationToken run_over;
  // Spawned before the body runs, so an app server that dies during the first requests still
  // produces an exit signal.
  utils::spawn(ex, codex_watch_reader(std::move(ending), exit, in.cancel, run_over), "Codex reader watch");
  // The client sends its requests through this peer, so it must be attached before the body makes
  // its first one.
  client->connect(std::move(peer));
  client->spawn_plan_approval_listener(ex, run_over);

  std::expected<void, ExecutorError> outcome;
  // A reply of a shape nothing here expected ends the run in words, not in
  // silence: the exception would end this task with no exit signal.
  try {
    // A lambda coroutine reads its captures from the closure object, which lives in `in.body`.
    // Keeping `in` in this frame until the await is over is what keeps those captures valid.
    auto running = in.body(client, exit);
    outcome = co_await std::move(running);
  } catch (const std::exception& e) {
    outcome = std::unexpected(ExecutorError::io(std::string("unreadable Codex reply: ") + e.what()));
  }
  // No exit is sent on success: either the reader watch will report the turn's end, or the body
  // has already sent one on `exit`.
  if (outcome) co_return;
  const ExecutorError& e = outcome.error();
  // Requests that fail after a stop are its consequence, so they leave no error record; the reader
  // watch reports the run.
  if (in.cancel.is_cancelled()) co_return;
  std::string record;
  // Asked first, so that a refusal the client noted decides the message whatever kind of error the
  // body came back with.
  if (auto refused = client->refusal()) {
    // What it refused names the protocol it does not speak; the rest is long.
    record = Error::launch_error(fmt::format("{} does not speak an app-server protocol Zelqo knows: {}",
                                             codex_named(client->version()), launch_short(*refused)))
                 .raw();
  } else if (e.kind == ExecutorError::Kind::Io && e.code == std::errc::broken_pipe) {
    // The app server is gone: its reader reports the end.
    co_return;
  } else if (launch_is_unknown_method(e.text)) {
    // The same sentence for a refusal that shows only in the error's text, with the method list
    // cut off in the same way.
    record = Error::launch_error(fmt::format("{} does not speak an app-server protocol Zelqo knows: {}",
                                             codex_named(client->version()), launch_short(e.text)))
                 .raw();
  } else if (e.kind == ExecutorError::Kind::AuthRequired) {
    // Login trouble gets its own kind of record, so a reader of the log can tell it from a launch
    // error.
    record = Error::auth_required(e.text).raw();
  } else {
    // Everything else keeps its full text, as in "I/O error: newConversation request failed:
    // boom".
    spdlog::error("Codex spawn error: {}", e.to_string());
    record = Error::launch_error(e.to_string()).raw();
  }
  // The record is written before the exit is sent: whoever waits for the exit may stop the child
  // at once, and the log must hold the reason by then.
  auto logging = log_writer->log_raw(std::move(record));
  co_await std::move(logging);
  exit.send_exit(ExecutorExitResult::Failure);
}

// Authenticated unless no method is known and OpenAI's login is not ruled out.
bool launch_codex_logged_in(const Json& status) {
  // A null or absent authMethod leaves the decision to requiresOpenaiAuth. Only an explicit false
  // there lets the run go on; true, an absent key or a value that is not a boolean counts as
  // signed out.
  auto method = status.find("authMethod");
  if (method != status.end() && !method->is_null()) return true;
  auto requires_auth = status.find("requiresOpenaiAuth");
  return requires_auth != status.end() && requires_auth->is_boolean() && !requires_auth->get<bool>();
}

using SessionOutcome = std::expected<void, ExecutorError>;

// Signed in unless no account is known and OpenAI's login is not ruled out.
bool launch_thread_logged_in(const Json& account) {
  // The same rule on the account reply: a null account with requiresOpenaiAuth false passes, and a
  // null account without that key does not.
  auto known = account.find("account");
  if (known != account.end() && !known->is_null()) return true;
  auto requires_auth = account.find("requiresOpenaiAuth");
  return requires_auth != account.end() && requires_auth->is_boolean() && !requires_auth->get<bool>();
}

// The thread protocol's opening: the session is a thread, forked by the app
// server itself for a follow-up. The thread's id on success.
asio::awaitable<std::expected<std::string, ExecutorError>> launch_thread_open(std::shared_ptr<AppServerClient> client,
                                                                             NewConversationParams params,
                                                                             std::optional<std::string> session_id) {
  // The account is read before anything is opened, so a signed-out run leaves no thread behind.
  auto checking = client->read_account();
  auto account = co_await std::move(checking);
  if (!account) co_return std::unexpected(std::move(account.error()));
  if (!launch_thread_logged_in(account->get()))
    co_return std::unexpected(ExecutorError::auth_required("Codex authentication required"));
  // Just one branch of the conditional is evaluated, so `params` is moved once although the move
  // is written twice.
  auto opening = session_id ? client->fork_thread(*session_id, std::move(params)) : client->start_thread(std::move(params));
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  // get throws when the id is not a string; codex_session_task catches that and turns it into a
  // failure record.
  std::string thread_id = opened->get()["thread"]["id"].get<std::string>();
  auto registering = client->register_conversation(thread_id);
  co_await std::move(registering);
  co_return thread_id;
}

// Steps shared by both launches: the login check, the conversation opened or
// resumed from a fork, registered and listened to. Its id on success.
asio::awaitable<std::expected<std::string, ExecutorError>> launch_codex_open(std::shared_ptr<AppServerClient> client,
                                                                            NewConversationParams params,
                                                                            std::optional<std::string> session_id,
                                                                            std::string_view resume_note) {
  // Needs a finished initialize, since the protocol follows from the version the app server
  // reports. The thread branch does its own login check and registration and has no use for
  // `resume_note`.
  if (client->protocol() == AppServerProtocol::thread) {
    auto opening = launch_thread_open(std::move(client), std::move(params), std::move(session_id));
    co_return co_await std::move(opening);
  }
  auto checking = client->get_auth_status();
  auto status = co_await std::move(checking);
  if (!status) co_return std::unexpected(std::move(status.error()));
  if (!launch_codex_logged_in(status->get()))
    co_return std::unexpected(ExecutorError::auth_required("Codex authentication required"));
  std::string conversation_id;
  if (!session_id) {
    auto opening = client->new_conversation(std::move(params));
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    conversation_id = opened->get()["conversationId"].get<std::string>();
  } else {
    // Copying a rollout file is blocking work, so it is run through run_blocking instead of on the
    // session's executor. The original file stays as it was, and a failure is reported as an
    // unsupported follow-up.
    auto forking = utils::run_blocking([id = *session_id] { return SessionHandler::fork_rollout_file(id); });
    auto forked = co_await std::move(forking);
    if (!forked) co_return std::unexpected(ExecutorError::follow_up_not_supported(forked.error().to_string()));
    auto resuming = client->resume_conversation(forked->first, std::move(params));
    auto resumed = co_await std::move(resuming);
    if (!resumed) co_return std::unexpected(std::move(resumed.error()));
    // By default dump throws on text that is not valid UTF-8. The replace handler keeps a mere
    // debug line from ending the run, as the argument is built even when debug output is off.
    spdlog::debug("{} {}, response {}", resume_note, forked->first.string(),
                  resumed->get().dump(-1, ' ', false, Json::error_handler_t::replace));
    conversation_id = resumed->get()["conversationId"].get<std::string>();
  }
  // Registration comes before the listener request, so the client knows the id by the time the
  // server is asked for this conversation's events.
  auto registering = client->register_conversation(conversation_id);
  co_await std::move(registering);
  auto listening = client->add_conversation_listener(conversation_id);
  if (auto listened = co_await std::move(listening); !listened) co_return std::unexpected(std::move(listened.error()));
  co_return conversation_id;
}

}  // namespace

asio::awaitable<SessionOutcome> launch_codex_agent(std::shared_ptr<AppServerClient> client, NewConversationParams params,
                                                   std::optional<std::string> session_id, std::string prompt) {
  auto opening = launch_codex_open(client, std::move(params), std::move(session_id), "resuming session using rollout file");
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  // Plan state is cleared after the conversation is open and before the prompt goes out, so the
  // first turn starts without an earlier plan decision.
  auto resetting = client->reset_plan_state();
  co_await std::move(resetting);
  // The same prompt travels as a turn in the thread protocol and as a user message in the other;
  // only the chosen branch moves it.
  auto sending = client->protocol() == AppServerProtocol::thread ? client->start_turn(*opened, std::move(prompt))
                                                                  : client->send_user_message(*opened, std::move(prompt));
  if (auto sent = co_await std::move(sending); !sent) co_return std::unexpected(std::move(sent.error()));
  co_return SessionOutcome{};
}

asio::awaitable<SessionOutcome> launch_codex_review(std::shared_ptr<AppServerClient> client, NewConversationParams params,
                                                    std::optional<std::string> session_id, utils::json::Value target) {
  auto opening = launch_codex_open(client, std::move(params), std::move(session_id),
                                   "resuming session for review using rollout file");
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  // Unlike the prompt, a review is started by the same call in both protocols, with the
  // conversation's id standing in for the thread's where there are no threads.
  auto starting = client->start_review(*opened, std::move(target));
  if (auto started = co_await std::move(starting); !started) co_return std::unexpected(std::move(started.error()));
  co_return SessionOutcome{};
}

asio::awaitable<std::expected<AppServerProcess, ExecutorError>> start_app_server_process(
    const Codex& config, const std::filesystem::path& current_dir, CommandParts command, const ExecutionEnv& env) {
  auto resolving = CommandParts::resolve(std::move(command));
  auto resolved = co_await std::move(resolving);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));

  auto options = child_start_options(*resolved, current_dir);
  for (const auto& [name, value] :
       {std::pair{"NODE_NO_WARNINGS", "1"}, std::pair{"NO_COLOR", "1"}, std::pair{"RUST_LOG", "error"}})
    options.env_set.emplace_back(name, value);
  // Removed after the options were set up and before the profile is applied: a key inherited from
  // the parent process is dropped, while one set in the profile still reaches the child.
  for (const char* name : {"OPENAI_BASE_URL", "OPENAI_API_BASE", "OPENAI_API_KEY"}) options.remove_env(name);
  // The run's and the profile's variables win over everything set above.
  ExecutionEnv(env).with_profile(config.cmd).apply_to_command(options);

  auto started = utils::spawn(options);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  utils::Child child = std::move(*started);
  auto taking = take_protocol_pipes(child, MissingPipeTexts::of_agent("Codex app server"));
  auto pipes = co_await std::move(taking);
  if (!pipes) co_return std::unexpected(ExecutorError::io(pipes.error()));
  co_return AppServerProcess{std::move(child), std::move(*pipes)};
}

asio::awaitable<SpawnResult> spawn_app_server(Codex config, std::filesystem::path current_dir, CommandParts command,
                                              ExecutionEnv env, SessionBody body) {
  // The called coroutine takes `config`, `current_dir` and `env` by reference; they are this
  // frame's own parameters and outlive the await.
  auto starting = start_app_server_process(config, current_dir, std::move(command), env);
  auto process = co_await std::move(starting);
  if (!process) co_return std::unexpected(std::move(process.error()));
  utils::Child child = std::move(process->child);
  auto* pipes = &process->pipes;
  const auto ex = co_await asio::this_coro::executor;

  auto [exit_sender, exit_signal] = utils::make_oneshot<ExecutorExitResult>();
  utils::CancellationToken cancel;
  ClientSettings settings{config.approval_service.service, config.auto_approve(), env.repo_context, env.reminder(),
                          config.plan_mode()};
  // This run's own plan slot and channel, left for its normalizer under the
  // run directory; without a table no normalizer publishes plans to it.
  auto pending_plan = std::make_shared<PendingPlanSlot>();
  auto [plan_sender, plan_receiver] = plan_channel();
  // Published before this function returns, so whoever receives the child can take the hand-over
  // at once. Without a table the sender ends with this frame.
  if (env.plan_hand_overs)
    env.plan_hand_overs->put(current_dir, PlanHandOver{pending_plan, std::make_shared<PlanSender>(std::move(plan_sender))});

  // Positional initialisation: the order must follow the fields of CodexSessionInputs. The token
  // is copied here because the caller's SpawnedChild gets the other copy.
  CodexSessionInputs inputs{std::move(pipes->stdin_writer), std::move(pipes->stdout_reader), std::move(pipes->log_pipe),
                            std::move(exit_sender),   cancel,
                            std::move(settings),      std::move(pending_plan),
                            std::move(plan_receiver), std::move(body)};
  utils::spawn(ex, codex_session_task(std::move(inputs)), "Codex session task");
  co_return SpawnedChild{std::move(child), std::move(exit_signal), std::move(cancel)};
}

asio::awaitable<SpawnResult> spawn_inner(Codex config, std::filesystem::path current_dir, CommandParts command,
                                         CodexRequest request, ExecutionEnv env,
                                         std::optional<std::string> session_id) {
  NewConversationParams params = config.build_new_conversation_params(current_dir, env.commit_language);
  // An empty set of servers leaves the field of `params` as the config built it.
  if (auto servers = mcp::run_mcp_servers(BaseCodingAgent::CODEX, env); !servers.empty())
    params.mcp_servers = utils::json::Value(std::move(servers));
  // The lambda is not mutable, so its captures are const and the launches below get copies of
  // them.
  SessionBody body = [params = std::move(params), request = std::move(request), session_id = std::move(session_id)](
                         std::shared_ptr<AppServerClient> client, ExitSignalSender) -> asio::awaitable<SessionOutcome> {
    auto initializing = client->initialize();
    if (auto initialized = co_await std::move(initializing); !initialized)
      co_return std::unexpected(std::move(initialized.error()));
    if (const auto* message = std::get_if<UserMessageRequest>(&request)) {
      auto launching = launch_codex_agent(client, params, session_id, message->prompt);
      co_return co_await std::move(launching);
    }
    auto reviewing = launch_codex_review(client, params, session_id, std::get<ReviewRequest>(request).target);
    co_return co_await std::move(reviewing);
  };
  // No coroutine itself: the parameters above are built at the call, but the process starts only
  // when the returned awaitable is awaited.
  return spawn_app_server(std::move(config), std::move(current_dir), std::move(command), std::move(env), std::move(body));
}

}  // namespace zq::executors::agents::codex
