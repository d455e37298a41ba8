/*
 * Drives one run against an OpenCode server, from reading the server's address to sending the exit
 * result. run_driver is the outer layer: it builds the client, hands a slash command to execute or
 * a prompt to run_session_inner, and turns the returned Result into a log entry and an exit
 * status. Work that needs a session goes through start_session, start_listener, the request itself
 * and finish_request, in that order. Cancellation travels as an empty optional or an empty Result
 * rather than as an error, so a run stopped by the token exits as Success.
 */
#include "executors/agents/opencode/session_driver.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "executors/agents/opencode/control.h"
#include "executors/agents/opencode/event_listener.h"
#include "executors/agents/opencode/executor_event.h"
#include "executors/agents/opencode/model_text.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_process.h"
#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

namespace {

namespace asio = boost::asio;
using Result = std::expected<void, ExecutorError>;

// T is usually itself an expected, so a step that fails with an error value still wins the race
// and comes back as a filled optional holding that error. Only the token's win gives an empty one.
template <class T>
asio::awaitable<std::optional<T>> driver_race(asio::awaitable<T> op, utils::CancellationToken cancel) {
  using namespace asio::experimental::awaitable_operators;
  // The operator cancels whichever side loses and waits for it to wind down before giving its
  // result.
  auto race = std::move(op) || cancel.cancelled();
  auto out = co_await std::move(race);
  // Index 0 holds the step's value and index 1 means the token fired.
  if (out.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(out));
}

// The step, or nothing when the token fired first.
template <class T>
asio::awaitable<std::optional<T>> unless_cancelled(asio::awaitable<T> op, utils::CancellationToken cancel) {
  // The loser's cancellation must not run beside its own completion: one strand.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // The race runs on the strand, while use_awaitable brings the result back to the caller's own
  // executor. The step and the token are moved into the coroutine, so it doesn't depend on the
  // caller's copies.
  auto raced = asio::co_spawn(strand, driver_race(std::move(op), std::move(cancel)), asio::use_awaitable);
  co_return co_await std::move(raced);
}

// Two layers to unpack: an empty optional means cancelled while waiting, and a filled one holds
// either success or the health error. Callers must test the outer layer first.
asio::awaitable<std::optional<Result>> driver_health(const ServerEndpoint& server, utils::CancellationToken cancel) {
  auto waiting = unless_cancelled(wait_for_health(server.client, server.base_url), std::move(cancel));
  co_return co_await std::move(waiting);
}

// The session forked or created and announced; nothing when cancelled first.
asio::awaitable<std::expected<std::optional<std::string>, ExecutorError>> start_session(
    const RunConfig& config, const std::shared_ptr<LogWriter>& log, const ServerEndpoint& server,
    utils::CancellationToken cancel) {
  // An existing session is forked rather than continued, so the id used from here on is the one in
  // the server's reply, not config.session_id.
  auto opening = unless_cancelled(config.session_id ? fork_session(server, *config.session_id) : create_session(server),
                                  std::move(cancel));
  auto session = co_await std::move(opening);
  if (!session) co_return std::nullopt;
  if (!*session) co_return std::unexpected(std::move(session->error()));
  // Copied out because the id is needed twice: once in the SessionStart event and once as the
  // return value. If the event can't be logged, the run fails here, before anything is sent to the
  // session.
  std::string id = (*session)->id;
  auto announcing = log_event(log, executor_event::SessionStart{id});
  if (auto announced = co_await std::move(announcing); !announced) co_return std::unexpected(std::move(announced.error()));
  co_return std::optional<std::string>(std::move(id));
}

// A session with its event listener running.
struct ListenedSession {
  std::string id;
  // Receiving end of the channel whose sender went to the listener; run_request_with_control reads
  // it while a request is in flight.
  ControlReceiver events;
  // Has to be stopped through finish_request once the request is over.
  EventListener listener;
};

// Connected before anything is sent to the session, so none of its events is missed.
asio::awaitable<std::expected<std::optional<ListenedSession>, ExecutorError>> start_listener(
    const RunConfig& config, std::string session_id, bool plan_mode, const std::shared_ptr<LogWriter>& log,
    const ServerEndpoint& server, utils::CancellationToken cancel) {
  auto [tx, rx] = control_channel();
  // The token is copied here, not moved, because the listener's own configuration needs it below.
  auto connecting = unless_cancelled(connect_event_stream(server, std::nullopt), cancel);
  auto stream = co_await std::move(connecting);
  if (!stream) co_return std::nullopt;
  if (!*stream) co_return std::unexpected(std::move(stream->error()));
  // Takes a copy of session_id, since the original is moved into the returned ListenedSession
  // afterwards. The sender moves in here and the receiver stays with the caller, which ties the
  // two together.
  EventListenerConfig listening{server,           session_id,          config.models_cache_key, log, std::move(tx),
                                cancel,           config.approvals,    config.auto_approve,     plan_mode};
  const auto ex = co_await asio::this_coro::executor;
  auto listener = spawn_event_listener(ex, std::move(listening), std::move(**stream));
  co_return std::optional<ListenedSession>(ListenedSession{std::move(session_id), std::move(rx), std::move(listener)});
}

// After a command's request: an abort when cancelled, the listener stopped,
// then the request's error or the done line.
asio::awaitable<Result> finish_request(Result requested, ListenedSession& session, const ServerEndpoint& server,
                                       const std::shared_ptr<LogWriter>& log, const utils::CancellationToken& cancel) {
  // The abort goes out while the listener is still running, and its outcome doesn't affect the
  // result.
  if (cancel.is_cancelled()) {
    auto aborting = send_abort(server, session.id);
    co_await std::move(aborting);
  }
  auto stopping = session.listener.stop();
  co_await std::move(stopping);
  // Checked again because the token may have fired while the listener was stopping. A cancelled
  // run drops the request's error and writes no Done event.
  if (cancel.is_cancelled()) co_return Result{};
  if (!requested) co_return requested;
  auto writing = log_event(log, executor_event::Done{});
  co_return co_await std::move(writing);
}

asio::awaitable<Result> write_report(std::shared_ptr<LogWriter> log, std::string message) {
  auto writing = write_slash_command_output(std::move(log), std::move(message));
  co_return co_await std::move(writing);
}

// Tries sources in falling order of preference: the run's own model, the server's configured
// model, the server's default table, then the first model of the first provider. A model string
// that parse_model_strict rejects falls through to the next source instead of failing, but a
// failed server request ends the search with its error.
asio::awaitable<std::expected<ModelSpec, ExecutorError>> compaction_model(const RunConfig& config,
                                                                         const ServerEndpoint& server) {
  if (config.model)
    if (auto model = parse_model_strict(*config.model)) co_return *model;
  auto reading = get_config(server);
  auto server_config = co_await std::move(reading);
  if (!server_config) co_return std::unexpected(std::move(server_config.error()));
  if (server_config->model)
    if (auto model = parse_model_strict(*server_config->model)) co_return *model;
  auto listing = get_config_providers(server);
  auto providers = co_await std::move(listing);
  if (!providers) co_return std::unexpected(std::move(providers.error()));
  if (!providers->default_.empty()) {
    // Picks the smallest provider key, so the choice doesn't depend on the order of the entries.
    // With defaults b to m1 and a to m2, the result is provider a with model m2.
    const auto first =
        std::ranges::min_element(providers->default_.entries, {}, [](const auto& entry) { return entry.first; });
    co_return ModelSpec{first->first, first->second};
  }
  if (!providers->providers.empty() && !providers->providers.front().models.empty()) {
    const auto& provider = providers->providers.front();
    co_return ModelSpec{provider.id, provider.models.entries.front().first};
  }
  co_return std::unexpected(ExecutorError::io("OpenCode compaction requires a configured model"));
}

// Compaction or a server command on the forked (or a new) session.
asio::awaitable<Result> command_session(RunConfig config, OpencodeSlashCommand command, std::shared_ptr<LogWriter> log,
                                        ServerEndpoint server, utils::CancellationToken cancel) {
  auto starting = start_session(config, log, server, cancel);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  if (!*started) co_return Result{};
  // Filled exactly when the command is Compact, which the request choice below relies on. It is
  // settled before the listener starts, so a failure here leaves no listener to stop.
  std::optional<ModelSpec> model;
  if (std::holds_alternative<slash::Compact>(command)) {
    auto choosing = compaction_model(config, server);
    auto chosen = co_await std::move(choosing);
    if (!chosen) co_return std::unexpected(std::move(chosen.error()));
    model = std::move(*chosen);
  }
  auto listening = start_listener(config, **started, false, log, server, cancel);
  auto listened = co_await std::move(listening);
  if (!listened) co_return std::unexpected(std::move(listened.error()));
  if (!*listened) co_return Result{};
  auto& session = **listened;
  std::optional<asio::awaitable<Result>> request;
  if (model) {
    const auto language = utils::trim_whitespace(config.commit_language);
    SummarizeRequest body{model->providerID, model->modelID, false, std::nullopt};
    // The locale is set only for a language other than English. " German " is sent as "German",
    // while a blank value or "English" leaves it unset; the comparison is case-sensitive.
    if (!language.empty() && language != "English") body.locale = std::string(language);
    request.emplace(session_summarize(server, session.id, std::move(body)));
  } else {
    // Requires a Custom command, as std::get throws on any other alternative. execute handles the
    // rest before coming here.
    const auto& custom = std::get<slash::Custom>(command);
    request.emplace(session_command(server, session.id,
                                    SessionCommandRequest{custom.name, custom.arguments, config.agent, config.model,
                                                          config.variant}));
  }
  auto requesting = run_request_with_control(std::move(*request), session.events, cancel);
  auto requested = co_await std::move(requesting);
  auto finishing = finish_request(std::move(requested), session, server, log, cancel);
  co_return co_await std::move(finishing);
}

// Awaits the request, passes the value to format and writes the text as command output. On a
// failed request, format isn't called and nothing is written.
template <class T, class Format>
asio::awaitable<Result> report_listing(RequestResult<T> listing, Format format, std::shared_ptr<LogWriter> log) {
  auto listed = co_await std::move(listing);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  auto writing = write_report(std::move(log), format(*listed));
  co_return co_await std::move(writing);
}

// The command must hold slash::Models, whose provider field is passed on to the formatter.
asio::awaitable<Result> report_models(const OpencodeSlashCommand& command, std::shared_ptr<LogWriter> log,
                                      const ServerEndpoint& server) {
  auto reading = get_config_providers(server);
  auto configured = co_await std::move(reading);
  if (!configured) co_return std::unexpected(std::move(configured.error()));
  auto listing = list_providers(server);
  auto listed = co_await std::move(listing);
  std::optional<sdk::ProviderListResponse> providers;
  // A failure of this second listing is tolerated: format_models then gets an empty optional and
  // works from the configured providers.
  if (listed) providers = std::move(*listed);
  auto writing = write_report(std::move(log), format_models(*configured, providers, std::get<slash::Models>(command).provider));
  co_return co_await std::move(writing);
}

// The requests run one after another and the first failure is returned at once, so the report is
// written in full or not at all.
asio::awaitable<Result> report_status(std::shared_ptr<LogWriter> log, const ServerEndpoint& server) {
  auto reading_mcp = get_mcp_status(server);
  auto mcp = co_await std::move(reading_mcp);
  if (!mcp) co_return std::unexpected(std::move(mcp.error()));
  auto reading_lsp = get_lsp_status(server);
  auto lsp = co_await std::move(reading_lsp);
  if (!lsp) co_return std::unexpected(std::move(lsp.error()));
  auto reading_formatters = get_formatter_status(server);
  auto formatters = co_await std::move(reading_formatters);
  if (!formatters) co_return std::unexpected(std::move(formatters.error()));
  auto reading_config = get_config(server);
  auto config = co_await std::move(reading_config);
  if (!config) co_return std::unexpected(std::move(config.error()));
  auto writing = write_report(std::move(log), format_status(*mcp, *lsp, *formatters, *config));
  co_return co_await std::move(writing);
}

}  // namespace

// Sends the prompt and then, if it succeeded and the repository state calls for it, a follow-up
// reminder in the same session. Each setup step gives three outcomes: an error is passed on, an
// empty optional ends the run quietly, and a value lets it continue.
asio::awaitable<Result> run_session_inner(RunConfig config, std::shared_ptr<LogWriter> log, ServerEndpoint server,
                                          utils::CancellationToken cancel) {
  auto checking = driver_health(server, cancel);
  auto health = co_await std::move(checking);
  if (!health) co_return Result{};
  if (!*health) co_return std::unexpected(std::move(health->error()));
  auto starting = start_session(config, log, server, cancel);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  if (!*started) co_return Result{};
  std::optional<ModelSpec> model;
  // Stays empty without a configured model; both prompts below are sent with the same value.
  if (config.model) model = parse_model(*config.model);
  auto listening = start_listener(config, **started, config.plan_mode, log, server, cancel);
  auto listened = co_await std::move(listening);
  if (!listened) co_return std::unexpected(std::move(listened.error()));
  if (!*listened) co_return Result{};
  auto& session = **listened;

  auto prompting = run_request_with_control(
      prompt(server, session.id, config.prompt, model, config.agent, config.variant), session.events, cancel);
  auto prompted = co_await std::move(prompting);
  // A failed or cancelled prompt skips the reminder, but still goes through finish_request so that
  // the listener is stopped.
  if (cancel.is_cancelled() || !prompted) {
    auto finishing = finish_request(std::move(prompted), session, server, log, cancel);
    co_return co_await std::move(finishing);
  }

  if (!cancel.is_cancelled()) {
    // Asked only after the prompt has completed, so the answer can reflect what the session
    // changed. An empty answer means no reminder is sent.
    auto reminding = config.commit_reminder.for_changes(config.repo_context);
    if (auto found = co_await std::move(reminding)) {
      auto reminder = std::move(*found);
      spdlog::debug("Sending commit reminder prompt to OpenCode session");
      auto noting = log_event(log, executor_event::SystemMessage{reminder});
      (void)co_await std::move(noting);
      auto reminding = run_request_with_control(
          prompt(server, session.id, std::move(reminder), model, config.agent, config.variant), session.events, cancel);
      // A failed reminder is only logged: the main prompt has already succeeded, so the run still
      // counts as done.
      if (auto reminded = co_await std::move(reminding); !reminded)
        spdlog::warn("Commit reminder prompt failed: {}", reminded.error().to_string());
    }
  }
  // An empty Result stands for the successful prompt. If the token fired during the reminder,
  // finish_request still sends the abort.
  auto finishing = finish_request(Result{}, session, server, log, cancel);
  co_return co_await std::move(finishing);
}

// Answers the listing and status commands straight from the server without opening a session.
// Compact and Custom go on to command_session once their preconditions hold. After the health
// check, the reports themselves don't watch the token.
asio::awaitable<Result> execute(RunConfig config, OpencodeSlashCommand command, std::shared_ptr<LogWriter> log,
                                ServerEndpoint server, utils::CancellationToken cancel) {
  auto checking = driver_health(server, cancel);
  auto health = co_await std::move(checking);
  if (!health) co_return Result{};
  if (!*health) co_return std::unexpected(std::move(health->error()));
  if (std::holds_alternative<slash::Commands>(command)) {
    auto reporting = report_listing(list_commands(server), [](const auto& l) { return format_commands(l); }, log);
    co_return co_await std::move(reporting);
  }
  if (std::holds_alternative<slash::Models>(command)) {
    auto reporting = report_models(command, log, server);
    co_return co_await std::move(reporting);
  }
  if (std::holds_alternative<slash::Agents>(command)) {
    auto reporting = report_listing(list_agents(server), [](const auto& l) { return format_agents(l); }, log);
    co_return co_await std::move(reporting);
  }
  if (std::holds_alternative<slash::Status>(command)) {
    auto reporting = report_status(log, server);
    co_return co_await std::move(reporting);
  }
  if (std::holds_alternative<slash::Mcp>(command)) {
    auto reporting = report_listing(get_mcp_status(server), [](const auto& m) { return format_mcp_section(m); }, log);
    co_return co_await std::move(reporting);
  }
  if (std::holds_alternative<slash::Compact>(command)) {
    // With no earlier session there is nothing to compact, so a message is written and no empty
    // session is created. The run still ends as a success.
    if (!config.session_id) {
      auto writing = write_report(log, format_no_session());
      co_return co_await std::move(writing);
    }
  } else {
    // Every other alternative has returned by now, so this must be Custom. The name is checked
    // against the server's list first, so an unknown command is reported without creating a
    // session.
    const auto& custom = std::get<slash::Custom>(command);
    auto listing = list_commands(server);
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    if (!command_is_listed(custom.name, *listed)) {
      auto writing = write_report(log, format_command_not_found(custom.name));
      co_return co_await std::move(writing);
    }
  }
  // The command is moved only here, after the last use of the reference to its Custom part above.
  auto running = command_session(std::move(config), std::move(command), log, std::move(server), std::move(cancel));
  co_return co_await std::move(running);
}

// Each return path logs its error first, if it has one, and then sends a single exit result. The
// outcome of the logging is ignored, so a failed write doesn't hold back the exit result.
asio::awaitable<void> run_driver(DriverTask task) {
  auto waiting = wait_for_server_url(task.server_stdout_fd, task.log);
  auto url = co_await std::move(waiting);
  if (!url) {
    auto logging = log_event(task.log, executor_event::Error{fmt::format("OpenCode startup error: {}", url.error().to_string())});
    (void)co_await std::move(logging);
    task.exit.send_exit(ExecutorExitResult::Failure);
    co_return;
  }
  // Must be set before the endpoint below is built, as that reads base_url from the configuration.
  task.config.base_url = std::move(*url);
  Result result;
  auto client = utils::async_http::Client::create(build_default_headers(task.config.directory, task.config.server_password));
  if (!client) {
    result = std::unexpected(client_error(client.error()));
  } else {
    // Copies what it needs from task.config before the configuration is moved into the chosen
    // coroutine.
    ServerEndpoint server{*client, task.config.base_url, task.config.directory};
    auto running = task.slash_command
                       ? execute(std::move(task.config), std::move(*task.slash_command), task.log, std::move(server), task.cancel)
                       : run_session_inner(std::move(task.config), task.log, std::move(server), task.cancel);
    result = co_await std::move(running);
  }
  // A cancelled run arrives here with an empty Result, so it passes this check and exits as
  // Success.
  if (!result) {
    auto logging =
        log_event(task.log, executor_event::Error{fmt::format("OpenCode executor error: {}", result.error().to_string())});
    (void)co_await std::move(logging);
    task.exit.send_exit(ExecutorExitResult::Failure);
    co_return;
  }
  task.exit.send_exit(ExecutorExitResult::Success);
}

}  // namespace zq::executors::agents::opencode
