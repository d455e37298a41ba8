/*
 * Follows the OpenCode server's event stream for one session and connects again when the stream
 * breaks. An event of that session is logged first and then acted on: permission requests are
 * answered over HTTP, finished messages have their token usage logged, and idle, errors and a lost
 * stream are reported through control_tx. What must survive a reconnect lives in one ListenerRun,
 * owned by the listener's outermost coroutine and passed down by reference. Tasks that may outlive
 * it, the permission answers and the fetch of context windows, get copies or shared pointers
 * instead.
 */
#include "executors/agents/opencode/event_listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <map>
#include <set>
#include <vector>

#include "executors/agents/opencode/event_rules.h"
#include "executors/agents/opencode/executor_event.h"
#include "executors/agents/opencode/sdk_event.h"
#include "executors/agents/opencode/server_limits.h"
#include "executors/approvals/executor_approval_service.h"
#include "utils/async/latch.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/net/sse.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::opencode {

// Shared by the EventListener handle and the running coroutine: `stop` carries the request to end,
// and `done` opens once the coroutine has ended.
struct EventListener::State {
  utils::CancellationToken stop;
  utils::Latch done;
};

namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Why a connection's processing ended. Idle leads to a new connection at once, Ended counts as a
// failure and backs off first, and Stop ends the listener.
enum class StreamOutcome { Idle, Stop, Ended };

// The run's token usage: the context windows are asked for once, by a task
// of their own on the listener's strand, and the usage of messages that
// finished meanwhile is logged when they arrive. Used on that strand only.
struct UsageReports {
  struct Pending {
    std::string provider, model;
    std::uint32_t total = 0;
  };
  // Set before the task is spawned, so a second message that arrives meanwhile does not start
  // another fetch.
  bool fetch_started = false;
  bool fetched = false;  // the list came, or failed: the cache knows what it will know
  std::vector<Pending> pending;  // waiting for the windows, in order
  std::set<std::string> reported;  // message ids: a finished message is sent more than once
};

// The plan's text so far: the text parts in the order they began, by part id.
struct PlanText {
  // A vector, because the plan must read in the order the parts began, which sorting by id would
  // lose.
  std::vector<std::pair<std::string, std::string>> parts;
  std::map<std::string, std::string> part_types;  // part id -> its type, as announced

  // The reference holds only until the next call, since adding a part may move the others.
  std::string& part(const std::string& id) {
    for (auto& [part_id, text] : parts)
      if (part_id == id) return text;
    return parts.emplace_back(id, std::string()).second;
  }
  // Hands the text out and leaves none behind: parts "A" and "B" give "AB", and a second call
  // gives an empty string. A plan revised after a denial therefore starts afresh. The part types
  // stay.
  std::string take() {
    std::string whole;
    for (auto& [id, text] : std::exchange(parts, {})) whole += text;
    return whole;
  }
};

// What the listener keeps across connections.
struct ListenerRun {
  EventListenerConfig config;
  // Sent with the next connection, so the server can tell where this one broke off.
  std::optional<std::string> last_event_id;
  // Starts at the configured base and is replaced whenever the stream sends a retry value.
  std::chrono::milliseconds base_delay;
  // Kept across connections, so a request delivered again after a reconnect is not answered twice.
  std::set<std::string> seen_permissions;
  PlanText plan;
  // While false, text parts are collected and the first permission request has to pass the plan
  // gate.
  bool plan_approved = true;
  // Shared because the fetch task may still be running when the listener is gone.
  std::shared_ptr<UsageReports> usage;
};

asio::awaitable<void> listener_log(std::shared_ptr<LogWriter> log, OpencodeExecutorEvent event) {
  auto writing = log_event(std::move(log), std::move(event));
  auto written = co_await std::move(writing);
  (void)written;  // a failed line never stops the listener
}

// If the wait is cancelled, as when the listener is stopped, use_awaitable makes it throw, which
// unwinds the callers.
asio::awaitable<void> listener_pause(std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::use_awaitable);
}

// Null both for a missing value and for one that is not a string. The result points into `event`
// and holds only as long as that stays alive and unchanged.
const std::string* listener_string_at(const json& event, const char* pointer) {
  const json::json_pointer p(pointer);
  // Checked first because at() throws on a const value when the path is missing.
  if (!event.contains(p)) return nullptr;
  const auto& value = event.at(p);
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

// Sent as it is; the answer and any failure are dropped.
asio::awaitable<void> post_permission_reply(ServerEndpoint server, std::string permission_id, Ordered body) {
  // The id comes from the server; a slash in it would otherwise change the path of the request.
  auto request = make_request(server, "POST", "/permission/" + utils::encode_path_segment(permission_id) + "/reply",
                              body.dump());
  auto sending = server.client.send(std::move(request));
  auto sent = co_await std::move(sending);
  (void)sent;
}

Ordered reject_body(std::string message) { return Ordered{{"reply", "reject"}, {"message", std::move(message)}}; }

constexpr std::string_view kNotCompleted = "Approval request could not be completed; proceed without using this tool call.";

Ordered permission_reply_body(const utils::ApprovalStatus& status) {
  using Kind = utils::ApprovalStatus::Kind;
  switch (status.kind) {
    case Kind::approved: return Ordered{{"reply", "once"}};
    case Kind::denied: {
      // A reason of blanks only counts as none, so the server gets the default text and not an
      // empty message.
      const auto reason = status.reason ? utils::trim_whitespace(*status.reason) : std::string_view();
      return reject_body(reason.empty() ? "User denied this tool use request" : std::string(reason));
    }
    case Kind::timed_out: return reject_body("Approval request timed out; proceed without using this tool call.");
    // Pending is no decision, so it falls through to the same rejection as an approval that could
    // not be completed.
    case Kind::pending: break;
  }
  return reject_body(std::string(kNotCompleted));
}

struct PermissionAsk {
  std::string tool_name;
  Ordered tool_input;
  std::string tool_call_id;
  std::string permission_id;
};

// Runs as a task of its own that may outlive the listener, so it takes everything by value.
asio::awaitable<void> answer_permission(PermissionAsk ask, ServerEndpoint server, std::shared_ptr<LogWriter> log,
                                        utils::CancellationToken cancel,
                                        std::shared_ptr<ExecutorApprovalService> approvals, bool auto_approve) {
  // Stays as it is when there is no approval service or auto_approve is set: nobody is asked and
  // the server is told "once".
  utils::ApprovalStatus status{utils::ApprovalStatus::Kind::approved, std::nullopt};
  if (approvals && !auto_approve) {
    auto asking = approvals->request_tool_approval(ask.tool_name, ask.tool_input, ask.tool_call_id, cancel);
    auto answer = co_await std::move(asking);
    if (answer) {
      status = std::move(*answer);
    } else if (answer.error().kind == ExecutorApprovalError::Kind::Cancelled) {
      // On this path the server gets no reply and the run's log no ApprovalResponse.
      spdlog::debug("OpenCode approval cancelled for tool_call_id={}", ask.tool_call_id);
      co_return;
    } else if (answer.error().kind == ExecutorApprovalError::Kind::RequestFailed) {
      spdlog::error("OpenCode approval failed for tool_call_id={}: {}", ask.tool_call_id, answer.error().to_string());
      // Unanswered, the server would hold the session until the user stops it.
      auto replying = post_permission_reply(std::move(server), std::move(ask.permission_id),
                                            reject_body(std::string(kNotCompleted)));
      co_await std::move(replying);
      co_return;
    }
  }
  // Logged before the reply lets the server go on, so the decision stands in the log ahead of the
  // events that the tool causes.
  auto logging = listener_log(log, executor_event::ApprovalResponse{ask.tool_call_id, status});
  co_await std::move(logging);
  auto replying = post_permission_reply(std::move(server), std::move(ask.permission_id), permission_reply_body(status));
  co_await std::move(replying);
}

// Holds the first tool back until the plan collected so far is approved;
// false when the request was answered here.
asio::awaitable<bool> pass_plan_gate(ListenerRun& run, const std::string& permission_id) {
  // Taking the text empties the collection even if the plan is then denied.
  auto plan = std::string(utils::trim_whitespace(run.plan.take()));
  // Without plan text or an approval service there is nothing to hold back for, and the gate opens
  // for the rest of the run.
  if (plan.empty() || !run.config.approvals) {
    run.plan_approved = true;
    co_return true;
  }
  // The log line and the approval request carry the same id, which ties the answer to the plan
  // shown. A revised plan gets a new one.
  const auto call_id = "plan-" + utils::Uuid::new_v4().to_string();
  auto logging = listener_log(run.config.log_writer, executor_event::PlanPresentation{plan, call_id});
  co_await std::move(logging);
  const auto ex = co_await asio::this_coro::executor;
  // Gives other work queued on the strand a turn between logging the plan and asking for its
  // approval.
  co_await asio::post(ex, asio::use_awaitable);
  auto asking = run.config.approvals->request_tool_approval("plan", Ordered{{"plan", plan}}, call_id, run.config.cancel);
  auto answer = co_await std::move(asking);
  if (!answer || answer->kind == utils::ApprovalStatus::Kind::approved) {
    run.plan_approved = true;
    co_return true;
  }
  // The gate stays closed after either rejection, so the next permission request presents whatever
  // text has been collected since. Only a denial passes the user's words on to the agent.
  Ordered body = answer->kind == utils::ApprovalStatus::Kind::denied
                     ? reject_body(fmt::format(
                           "User denied the plan: {}\n\n[System: Please revise your plan based on the feedback and "
                           "present it again.]",
                           answer->reason.value_or("User denied the plan")))
                     : reject_body("Plan approval timed out or was not completed.");
  auto replying = post_permission_reply(run.config.server, permission_id, std::move(body));
  co_await std::move(replying);
  co_return false;
}

asio::awaitable<void> handle_permission(ListenerRun& run, const json& event, const utils::json::Node& node) {
  const auto* id = listener_string_at(event, "/properties/id");
  if (!id || id->empty()) co_return;
  const std::string permission_id = *id;
  // insert() reports false for an id already there. It runs before the plan gate, so a request
  // rejected together with its plan is remembered as well.
  if (!run.seen_permissions.insert(permission_id).second) co_return;
  if (!run.plan_approved) {
    // Awaited here and not spawned: no further event is read until the plan is decided.
    auto gating = pass_plan_gate(run, permission_id);
    if (!co_await std::move(gating)) co_return;
  }
  const auto* call_id = listener_string_at(event, "/properties/tool/callID");
  const auto* permission = listener_string_at(event, "/properties/permission");
  const auto* properties = node.find("properties");
  // The fallbacks keep the question askable when fields are missing: the tool is called "tool",
  // its input is an empty object, and the permission id stands in for the call id.
  PermissionAsk ask{permission ? *permission : "tool",
                    properties && !properties->is_null() ? utils::json::to_ordered(*properties) : Ordered::object(),
                    call_id ? *call_id : permission_id, permission_id};
  const auto ex = co_await asio::this_coro::executor;
  // Spawned so that the stream is read on while the user decides; several questions can be open at
  // once.
  utils::spawn(ex,
               answer_permission(std::move(ask), run.config.server, run.config.log_writer, run.config.cancel,
                                 run.config.approvals, run.config.auto_approve),
               "OpenCode permission answer");
}

asio::awaitable<void> log_token_usage(std::shared_ptr<LogWriter> log, std::optional<std::uint32_t> window,
                                      std::uint32_t total) {
  // A zero window is treated like an unknown one, and no line is written.
  if (!window || *window == 0) co_return;
  auto logging = listener_log(std::move(log), executor_event::TokenUsage{total, *window});
  co_await std::move(logging);
}

// Started at most once per run by report_token_usage. If the list cannot be had, the usage that
// waited for it is dropped without a line.
asio::awaitable<void> fetch_usage_windows(std::shared_ptr<UsageReports> usage, ServerEndpoint server,
                                          std::string cache_key, std::shared_ptr<LogWriter> log) {
  auto fetching = fetch_model_context_windows(std::move(server));
  auto fetched = co_await std::move(fetching);
  auto& cache = ModelContextCache::instance();
  // Settled before the first write waits, so the listener sees the windows or the wait.
  const auto waiting = std::exchange(usage->pending, {});
  // The windows are all looked up before the first co_await of the logging loop, so nothing on the
  // strand runs between emptying `pending` and setting `fetched`.
  std::vector<std::optional<std::uint32_t>> windows;
  for (const auto& message : waiting)
    windows.push_back(fetched ? std::optional(cache.update(cache_key, message.provider, message.model, *fetched))
                              : std::nullopt);
  // From here on report_token_usage no longer queues. Set any later, a message could join
  // `pending` after it was emptied and never be logged.
  usage->fetched = true;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    auto logging = log_token_usage(log, windows[i], waiting[i].total);
    co_await std::move(logging);
  }
}

// One token-usage line per finished assistant message whose model has a
// known context window.
asio::awaitable<void> report_token_usage(ListenerRun& run, const utils::json::Node& node) {
  const auto parsed = SdkEvent::parse(node);
  if (!parsed || parsed->kind() != sdk_event::Kind::MessageUpdated) co_return;
  const auto& info = std::get<MessageUpdatedEvent>(*parsed).info;
  // Passes only assistant messages that have token counts and a completion time; updates sent
  // while a message is still being written stop here.
  if (info.role != MessageRole::assistant || !info.tokens || !info.time || !info.time->completed) co_return;
  // Input, output and cache reads are added up: 1000 in, 200 out and 300 read from the cache make
  // 1500.
  const std::uint32_t total = info.tokens->input.value + info.tokens->output.value +
                              (info.tokens->cache ? info.tokens->cache->read.value : 0);
  // Returns before the id is recorded, so a later update of the same message with real counts can
  // still be reported.
  if (total == 0) co_return;
  std::string provider, model;
  // The nested model object wins; the two flat ids are used only if both are present.
  if (info.model) {
    provider = info.model->providerID;
    model = info.model->modelID;
  } else if (info.providerID && info.modelID) {
    provider = *info.providerID;
    model = *info.modelID;
  } else {
    co_return;
  }
  // Comes after the checks above, so only a message that is really reportable uses up its id.
  if (!run.usage->reported.insert(info.id).second) co_return;
  const auto window = ModelContextCache::instance().get(run.config.models_cache_key, provider, model);
  // Once the list has been fetched, a window still missing will not turn up later, so
  // log_token_usage is left to skip it and nothing is queued.
  if (window || run.usage->fetched) {
    auto logging = log_token_usage(run.config.log_writer, window, total);
    co_await std::move(logging);
    co_return;
  }
  run.usage->pending.push_back({std::move(provider), std::move(model), total});
  // exchange() returns the old value: false for the first waiting message, which goes on to start
  // the fetch, and true for later ones.
  if (std::exchange(run.usage->fetch_started, true)) co_return;
  // This is the listener's strand. Running the fetch on it lets both sides use UsageReports
  // without a lock.
  const auto strand = co_await asio::this_coro::executor;
  utils::spawn(strand,
               fetch_usage_windows(run.usage, run.config.server, run.config.models_cache_key, run.config.log_writer),
               "OpenCode context windows");
}

// One event of the stream; an outcome when the connection's processing ends with it.
asio::awaitable<std::optional<StreamOutcome>> handle_stream_event(ListenerRun& run, const utils::sse::Event& event) {
  // The id and the retry value are taken before any filtering, so events of other sessions or
  // without data also move the resume position. A blank id leaves the last one in place.
  if (event.id) {
    const auto id = utils::trim_whitespace(*event.id);
    if (!id.empty()) run.last_event_id = std::string(id);
  }
  if (event.retry) run.base_delay = *event.retry;
  if (!event.data) co_return std::nullopt;
  const auto data = utils::trim_whitespace(*event.data);
  if (data.empty()) co_return std::nullopt;
  // Parsed into two forms: the node goes to the log and the typed event parser, the other serves
  // the lookups by path below.
  auto node = utils::json::parse(data);
  // With exceptions turned off, bad input gives a discarded value, which is tested next.
  auto parsed = json::parse(data, nullptr, false);
  if (!node || parsed.is_discarded()) {
    auto logging = listener_log(
        run.config.log_writer,
        executor_event::Error{fmt::format("OpenCode event stream delivered non-JSON event payload: {}", data)});
    co_await std::move(logging);
    co_return std::nullopt;
  }
  if (!parsed.is_object()) co_return std::nullopt;
  const auto type = parsed.find("type");
  if (type == parsed.end() || !type->is_string()) co_return std::nullopt;
  const auto& type_text = type->get_ref<const std::string&>();
  if (!event_matches_session(type_text, parsed, run.config.session_id)) co_return std::nullopt;

  // Written before the event is acted on, so in the log a permission request precedes the plan or
  // answer that it leads to.
  auto logging = listener_log(run.config.log_writer, executor_event::SdkEvent{*node});
  co_await std::move(logging);

  if (type_text == "session.idle") {
    // The running request needs this to end its turn. The outcome ends only this connection's
    // processing, and listener_main connects again without a pause.
    run.config.control_tx.try_send(control::Idle{});
    co_return StreamOutcome::Idle;
  }
  if (type_text == "session.error") {
    const json::json_pointer name_at("/properties/error/name"), type_at("/properties/error/type");
    // `type` is looked at only when `name` is missing altogether; a name that is not a string
    // hides it.
    const json name = parsed.contains(name_at) ? parsed.at(name_at) : parsed.contains(type_at) ? parsed.at(type_at) : json();
    std::string message = "OpenCode session error";
    // If data.message exists but is not a string, the default text stays and error.message is not
    // tried.
    if (parsed.contains(json::json_pointer("/properties/error/data/message"))) {
      if (const auto* text = listener_string_at(parsed, "/properties/error/data/message")) message = *text;
    } else if (const auto* text = listener_string_at(parsed, "/properties/error/message")) {
      message = *text;
    }
    if (name.is_string() && name.get_ref<const std::string&>() == "ProviderAuthError") {
      run.config.control_tx.try_send(control::AuthRequired{std::move(message)});
      // Only an authentication error ends the listener; after other session errors it keeps
      // reading the stream.
      co_return StreamOutcome::Stop;
    }
    run.config.control_tx.try_send(control::SessionError{std::move(message)});
  } else if (type_text == "message.updated") {
    auto reporting = report_token_usage(run, *node);
    co_await std::move(reporting);
  } else if (type_text == "permission.asked") {
    auto handling = handle_permission(run, parsed, *node);
    co_await std::move(handling);
  } else if (type_text == "message.part.updated" && !run.plan_approved) {
    const auto* part_type = listener_string_at(parsed, "/properties/part/type");
    const auto* part_id = listener_string_at(parsed, "/properties/part/id");
    const std::string id = part_id ? *part_id : std::string();
    // Remembered for message.part.delta events, which name the part but do not carry its type.
    if (part_type) run.plan.part_types.insert_or_assign(id, *part_type);
    if (part_type && *part_type == "text") {
      // A delta is appended, while a full text replaces what was there: "Pl" and the delta "an"
      // make "Plan", and a following full text "Plan" does not double it.
      if (const auto* delta = listener_string_at(parsed, "/properties/delta")) run.plan.part(id) += *delta;
      else if (const auto* text = listener_string_at(parsed, "/properties/part/text")) run.plan.part(id) = *text;
    }
  } else if (type_text == "message.part.delta" && !run.plan_approved) {
    // The plan's text streams as deltas of its text parts before the first tool asks.
    const auto* field = listener_string_at(parsed, "/properties/field");
    const auto* part_id = listener_string_at(parsed, "/properties/partID");
    const auto* delta = listener_string_at(parsed, "/properties/delta");
    if (field && *field == "text" && part_id && delta) {
      const auto type = run.plan.part_types.find(*part_id);
      // A part whose type was not announced yet counts as text; one announced as another type
      // stays out of the plan.
      if (type == run.plan.part_types.end() || type->second == "text") run.plan.part(*part_id) += *delta;
    }
  }
  co_return std::nullopt;
}

// Reads one connection to its end. A failed read comes back as an error, and listener_main treats
// it like a stream that ended.
asio::awaitable<std::expected<StreamOutcome, ExecutorError>> process_event_stream(utils::async_http::Reply reply,
                                                                                   ListenerRun& run) {
  using namespace asio::experimental::awaitable_operators;
  auto chunks = std::move(reply).into_chunks();
  utils::sse::Parser parser;
  for (;;) {
    if (run.config.cancel.is_cancelled()) co_return StreamOutcome::Stop;
    // The first to finish wins and the other is cancelled: index 0 is the cancellation, index 1
    // the next piece. Cancelling the run thus also ends a read on a silent stream.
    auto race = run.config.cancel.cancelled() || chunks->next();
    auto next = co_await std::move(race);
    if (next.index() == 0) co_return StreamOutcome::Stop;
    auto& piece = std::get<1>(next);
    // An empty optional is the regular end of the stream; a read error comes as a filled one and
    // is handled below.
    if (!piece) {
      parser.finish();
      co_return StreamOutcome::Ended;
    }
    if (!*piece) co_return std::unexpected(ExecutorError::io(piece->error()));
    // A piece may complete no event or several. They are handled strictly one after another, and
    // an outcome leaves the rest of the piece unhandled.
    for (const auto& event : parser.feed(**piece)) {
      auto handling = handle_stream_event(run, event);
      if (auto outcome = co_await std::move(handling)) co_return *outcome;
    }
  }
}

// One more failure in a row: false once they reached the limit (Disconnected sent).
asio::awaitable<bool> listener_back_off(ListenerRun& run, std::uint32_t& attempts) {
  // Counted before comparing: with a limit of 5, the first four failures in a row each pause and
  // the fifth gives up. The pause is worked out from the attempt number and the current base
  // delay.
  if (++attempts >= server_limits().reconnect_attempts) {
    run.config.control_tx.try_send(control::Disconnected{});
    co_return false;
  }
  auto pausing = listener_pause(exponential_backoff(run.base_delay, attempts));
  co_await std::move(pausing);
  co_return true;
}

asio::awaitable<void> listener_main(ListenerRun run, utils::async_http::Reply first) {
  std::optional<utils::async_http::Reply> reply = std::move(first);
  std::uint32_t attempts = 0;
  for (;;) {
    if (reply) {
      // An open connection starts the count anew. When it breaks that is failure one, and a failed
      // reconnect after it is failure two.
      attempts = 0;
      auto processing = process_event_stream(std::move(*reply), run);
      // The reply now belongs to the processing coroutine. Left set, the moved-from reply would be
      // processed again after a failed reconnect.
      reply.reset();
      auto outcome = co_await std::move(processing);
      if (outcome && *outcome == StreamOutcome::Stop) co_return;
      if (!outcome || *outcome == StreamOutcome::Ended) {
        auto waiting = listener_back_off(run, attempts);
        if (!co_await std::move(waiting)) co_return;
      }
    }
    // Reached after Idle, after a pause, or straight from a failed attempt. The id is copied, so
    // the stream state in `run` is kept for further tries.
    auto connecting = connect_event_stream(run.config.server, run.last_event_id);
    auto connected = co_await std::move(connecting);
    if (connected) {
      reply = std::move(*connected);
      continue;
    }
    auto logging = listener_log(
        run.config.log_writer,
        executor_event::Error{fmt::format("OpenCode event stream reconnect failed: {}", connected.error().to_string())});
    co_await std::move(logging);
    auto waiting = listener_back_off(run, attempts);
    if (!co_await std::move(waiting)) co_return;
  }
}

// Opens the latch from a destructor, so that stop() is released on every way out of the coroutine,
// an exception included.
struct ListenerDone {
  std::shared_ptr<EventListener::State> state;
  ~ListenerDone() { state->done.open(); }
};

asio::awaitable<void> listener_until_stopped(std::shared_ptr<EventListener::State> state, ListenerRun run,
                                             utils::async_http::Reply first) {
  using namespace asio::experimental::awaitable_operators;
  // Declared first and so destroyed last: the latch opens after the other locals are gone.
  ListenerDone done{state};
  auto stop = state->stop;
  // A stop request cancels listener_main wherever it waits, be it a read, a plan approval or a
  // back-off pause.
  auto race = listener_main(std::move(run), std::move(first)) || stop.cancelled();
  co_await std::move(race);
}

}  // namespace

asio::awaitable<std::expected<utils::async_http::Reply, ExecutorError>> connect_event_stream(
    ServerEndpoint server, std::optional<std::string> last_event_id) {
  auto request = make_request(server, "GET", "/event");
  request.headers.emplace_back("Accept", "text/event-stream");
  // Left out on a first connection or when no event has carried an id yet.
  if (last_event_id) request.headers.emplace_back("Last-Event-ID", *last_event_id);
  auto opening = server.client.open(std::move(request));
  auto reply = co_await std::move(opening);
  if (!reply) co_return std::unexpected(client_error(reply.error()));
  // The body is still unread here, which is what lets the caller take it piece by piece as the
  // stream.
  if (reply->success()) co_return std::move(*reply);
  // Taken before the body is read, for the message below. If reading the body fails too, a
  // placeholder takes its place and the status is still reported.
  const auto status = reply->status_text();
  auto reading = reply->text();
  auto body = co_await std::move(reading);
  co_return std::unexpected(
      ExecutorError::io(fmt::format("OpenCode event stream failed: HTTP {} {}", status,
                                    body ? *body : std::string("<failed to read response body>"))));
}

// Returns only when the listener's coroutine has ended. Permission answers and the context window
// fetch are separate tasks and are not waited for.
asio::awaitable<void> EventListener::stop() {
  // The local copy keeps the latch alive during the wait even if the EventListener is destroyed
  // meanwhile.
  auto state = state_;
  state->stop.cancel();
  co_await state->done.wait();
}

EventListener spawn_event_listener(const utils::Executor& ex, EventListenerConfig config,
                                   utils::async_http::Reply first) {
  auto state = std::make_shared<EventListener::State>();
  ListenerRun run{std::move(config), std::nullopt, server_limits().reconnect_base, {}, {}, true,
                  std::make_shared<UsageReports>()};
  // Read from run.config because `config` has been moved from. Outside plan mode the gate starts
  // open.
  run.plan_approved = !run.config.plan_mode;
  // The races inside cancel their losers from the winner's completion: one strand.
  utils::spawn(asio::make_strand(ex), listener_until_stopped(state, std::move(run), std::move(first)),
               "OpenCode event listener");
  return EventListener(std::move(state));
}

// Gives nullopt for any failure, logged at debug level only, and an empty map when the server
// answered but named no usable limit.
asio::awaitable<std::optional<ModelContextCache::Windows>> fetch_model_context_windows(ServerEndpoint server) {
  auto sending = server.client.send(make_request(server, "GET", "/config/providers"));
  auto answer = co_await std::move(sending);
  if (!answer) {
    spdlog::debug("OpenCode provider list request failed: {}", client_error(answer.error()).to_string());
    co_return std::nullopt;
  }
  if (answer->status < 200 || answer->status >= 300) {
    spdlog::debug("OpenCode provider list request failed with HTTP {}", answer->status_text());
    co_return std::nullopt;
  }
  auto list = utils::json::from_json<types::ConfigProvidersLimits>(answer->body);
  if (!list) {
    spdlog::debug("OpenCode provider list response parse failed: {}", list.error().to_string());
    co_return std::nullopt;
  }
  ModelContextCache::Windows windows;
  // A context limit of zero is left out, so such a model looks the same as one not listed. The key
  // holds provider and model, so one model name under two providers keeps two windows.
  for (const auto& provider : list->providers)
    for (const auto& [model, info] : provider.models.entries)
      if (info.limit.context.value != 0) windows[{provider.id, model}] = info.limit.context.value;
  co_return windows;
}

}  // namespace zq::executors::agents::opencode
