/*
 * Runs the event listener against an in-process HTTP server with scripted event streams and checks
 * it from three sides: the control events meant for the driver, the log lines read back from a
 * pipe, and the requests the server recorded. A Listening object opens the first stream, spawns
 * the listener on it and stops it again on destruction. The listener works on the shared test
 * runtime while the test thread looks on, so results are awaited with a time limit before they are
 * compared. The fixture shortens the reconnect limits beforehand and puts the defaults back
 * afterwards.
 */
#include "executors/agents/opencode/event_listener.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <thread>

#include "executors/agents/opencode/executor_event.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_limits.h"
#include "executors/approvals/executor_approval_service.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/test_runtime.h"
#include "utils/process/pipe_writer.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::opencode {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Outcome = std::expected<utils::ApprovalStatus, ExecutorApprovalError>;

// Blocks the calling thread until the task has finished on the test runtime, and rethrows what the
// task threw. It must be called from outside the runtime's own threads, since one of them could
// end up waiting for work it has to run itself.
template <class T>
T listener_run(boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(test::test_runtime().executor(), std::move(task), boost::asio::use_future).get();
}

// Answers every request with `outcome` and records what was asked.
class RecordingApprovals final : public ExecutorApprovalService {
 public:
  explicit RecordingApprovals(Outcome outcome) : outcome_(std::move(outcome)) {}
  // The lock sits in a block of its own, so it is released before the coroutine returns its
  // outcome. The cancellation token is ignored: a cancelled approval is imitated by passing that
  // error as the outcome.
  boost::asio::awaitable<Outcome> request_tool_approval(std::string_view tool_name, nlohmann::ordered_json,
                                                        std::string_view tool_call_id, utils::CancellationToken) override {
    {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(std::string(tool_name), std::string(tool_call_id));
    }
    co_return outcome_;
  }
  // Returns a copy, because requests may still be recorded on the runtime while the test thread
  // looks at the result.
  std::vector<std::pair<std::string, std::string>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Set once in the constructor and only read afterwards, which is why it needs no lock.
  Outcome outcome_;

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> asked_;
};

// A server whose n-th /event connection writes the n-th script, then holds
// the stream open ("hold") or closes it; connections past the scripts are
// refused with 503.
class ListenerServer {
 public:
  ListenerServer(std::vector<std::pair<std::string, bool>> scripts, test::FakeResponse provider_reply)
      : scripts_(std::move(scripts)), provider_reply_(std::move(provider_reply)) {}
  // This body runs before the members are destroyed, so held streams are woken before http joins
  // its connections. Without it that join would wait forever on a stream with hold set. The flag
  // is set under the mutex so that a stream just about to wait can't miss the notification.
  ~ListenerServer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
  }

  // Holds one entry for each GET of /event, refused ones included, so its size is also the number
  // of connection attempts. An attempt without the header shows as an empty string.
  std::vector<std::string> last_event_ids() {
    std::lock_guard lock(mutex_);
    return last_event_ids_;
  }
  std::vector<std::pair<std::string, json>> replies() {
    std::lock_guard lock(mutex_);
    return replies_;
  }
  int provider_reads() {
    std::lock_guard lock(mutex_);
    return provider_reads_;
  }

 private:
  // Runs on the HTTP server's side, possibly for several connections at once, and holds the mutex
  // throughout. The stream callback it returns takes the same mutex, so that callback has to run
  // after this method has returned.
  test::FakeResponse answer(const test::FakeRequest& r) {
    // Drops the query, so paths compare equal whatever parameters the client adds. Without a '?'
    // find gives npos and the whole target is kept.
    const auto path = r.target.substr(0, r.target.find('?'));
    std::lock_guard lock(mutex_);
    if (r.method == "GET" && path == "/event") {
      // Recorded before the check for remaining scripts, so that refused reconnections are counted
      // too.
      last_event_ids_.push_back(r.header("Last-Event-ID"));
      if (connections_ >= scripts_.size()) return test::FakeResponse{503, "gone"};
      // Copies the script, because the callback below uses it after the lock is gone.
      auto [text, hold] = scripts_[connections_++];
      test::FakeResponse out{200, ""};
      out.content_type = "text/event-stream";
      out.stream = [this, text, hold](const std::function<bool(std::string_view)>& write) {
        // Returning ends the stream: at once when the client has gone away or the script is not to
        // be held, otherwise after the destructor has set closing_.
        if (!write(text) || !hold) return;
        std::unique_lock wait(mutex_);
        changed_.wait(wait, [&] { return closing_; });
      };
      return out;
    }
    if (r.method == "POST" && path.starts_with("/permission/")) {
      replies_.emplace_back(path, json::parse(r.body));
      return test::FakeResponse{200, "true"};
    }
    if (r.method == "GET" && path == "/config/providers") {
      ++provider_reads_;
      return provider_reply_;
    }
    return test::FakeResponse{404, ""};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;                                // guarded by mutex_
  std::vector<std::pair<std::string, bool>> scripts_;  // guarded by mutex_
  // Index of the next script. Refused connections don't advance it, so it stays at scripts_.size()
  // once they are used up.
  std::size_t connections_ = 0;                         // guarded by mutex_
  std::vector<std::string> last_event_ids_;             // guarded by mutex_
  std::vector<std::pair<std::string, json>> replies_;   // guarded by mutex_
  int provider_reads_ = 0;                              // guarded by mutex_
  test::FakeResponse provider_reply_;

 public:
  // Last, so that it stops (joining the connections still being answered)
  // before the state its answers write to is gone.
  test::FakeHttpServer http{[this](const test::FakeRequest& r) { return answer(r); }};
};

// One event in stream format. An empty id leaves the id line out, so the event doesn't touch the
// last id the listener remembers. dump() without indentation escapes newlines, so a single data
// line is enough.
std::string sse(const json& event, const std::string& id = "") {
  return (id.empty() ? "" : "id: " + id + "\n") + "data: " + event.dump() + "\n\n";
}
// Puts the session id at /properties/sessionID, the place the listener checks for session and
// permission events. Message events carry it inside info or part and are built by hand in the
// tests.
json of_session(json event, const std::string& session = "ses_1") {
  event["properties"]["sessionID"] = session;
  return event;
}
// The tool call id is derived from the request id: "p1" gives "call_p1", which the approval tests
// look for.
json permission(const std::string& id) {
  return of_session({{"type", "permission.asked"},
                     {"properties", {{"id", id}, {"permission", "bash"}, {"tool", {{"callID", "call_" + id}}}}}});
}

// The opened stream (futures need a default-constructible value).
boost::asio::awaitable<std::optional<utils::async_http::Reply>> first_stream(ServerEndpoint endpoint) {
  auto connecting = connect_event_stream(std::move(endpoint), std::nullopt);
  auto connected = co_await std::move(connecting);
  // A failed connection becomes nullopt, which the constructor of Listening reports as a test
  // failure.
  if (!connected) co_return std::nullopt;
  co_return std::move(*connected);
}

// By default the provider list answers 500, so no context windows are known and no token_usage
// lines appear among the lines a test counts.
struct ListenOptions {
  std::shared_ptr<RecordingApprovals> approvals = nullptr;
  bool auto_approve = false;
  bool plan_mode = false;
  std::string cache_key = "listener-test";
  test::FakeResponse provider = {500, "down"};
};

// One listener with its surroundings. The server is the first member and therefore destroyed last,
// after the destructor body has stopped the listener that talks to it.
struct Listening {
  ListenerServer server;
  int read_end = -1;
  std::optional<ControlReceiver> control;
  std::optional<EventListener> listener;
  std::shared_ptr<RecordingApprovals> approvals;

  explicit Listening(std::vector<std::pair<std::string, bool>> scripts, ListenOptions options = {})
      : server(std::move(scripts), options.provider), approvals(options.approvals) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The read end is made non-blocking so that lines() can drain the pipe and return instead of
    // waiting for more output.
    read_end = fds[0];
    ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    auto writer = utils::PipeWriter::open(test::test_runtime().executor(), fds[1]);
    auto client = utils::async_http::Client::create(build_default_headers("/work", "pw"));
    ServerEndpoint endpoint{*client, server.http.base_url(), "/work"};
    auto [tx, rx] = control_channel();
    control.emplace(std::move(rx));
    // Opening the stream here uses up the first script and records the first, empty Last-Event-ID.
    // Whatever the listener opens itself starts at index 1.
    auto first = listener_run(first_stream(endpoint));
    EXPECT_TRUE(first);
    listener.emplace(spawn_event_listener(
        test::test_runtime().executor(),
        EventListenerConfig{endpoint, "ses_1", options.cache_key, LogWriter::create(std::move(*writer)),
                            std::move(tx), cancel, approvals, options.auto_approve, options.plan_mode},
        std::move(*first)));
  }
  ~Listening() {
    // The listener is stopped before the read end is closed, so that it isn't still writing log
    // lines to a pipe nobody reads.
    listener_run(listener->stop());
    ::close(read_end);
  }

  std::optional<ControlEvent> next_control() { return control->receive_blocking(10s); }
  // The log lines written so far.
  std::vector<json> lines() {
    char buf[65536];
    for (;;) {
      const auto n = ::read(read_end, buf, sizeof buf);
      // Zero means the write end is closed, a negative value that the pipe is empty for now; both
      // end the draining.
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
    }
    // Only text up to a newline is parsed. A half-written line stays in pending until a later call
    // brings the rest. seen keeps growing, so each call returns the lines from the very start and
    // sizes can be compared between calls. A line that is not JSON makes parse throw and fails the
    // test.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      seen.push_back(json::parse(pending.substr(0, end)));
    return seen;
  }
  // Waits (bounded) until `done` holds.
  template <class F>
  bool until(F done) {
    // 1000 rounds of 10 ms give a limit of about ten seconds. The predicate runs on the test
    // thread, so it may call lines(), which has no lock.
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  utils::CancellationToken cancel;
  std::string pending;
  std::vector<json> seen;
};

// Sets a 5 ms base and three attempts, so a test that runs the listener into giving up takes
// milliseconds. The limits outlive a single test, hence the reset in the destructor.
class EventListenerTest : public ::testing::Test {
 protected:
  EventListenerTest() {
    ServerLimits limits;
    limits.reconnect_base = 5ms;
    limits.reconnect_attempts = 3;
    set_server_limits(limits);
  }
  ~EventListenerTest() override { set_server_limits(ServerLimits{}); }
};

// Of the first stream, the event of the other session, the one without a session and the array
// leave no line. The broken JSON, the two x.y events of ses_1 and the idle event leave one each,
// which makes four. The second stream sends a mere comment and is held open, so no further
// reconnection disturbs the counts.
TEST_F(EventListenerTest, LogsOnlyTheSessionsEventsAndReconnectsAtOnceAfterIdle) {
  const json idle = of_session({{"type", "session.idle"}, {"properties", json::object()}});
  Listening l({{sse(of_session({{"type", "x.y"}, {"properties", json::object()}}, "ses_other"), "1") +
                    sse({{"properties", json::object()}}, "2") + "data: [1]\n\n" + "data: not json\n\n" +
                    sse(of_session({{"type", "x.y"}, {"properties", {{"n", 1}}}}), "3") + "id:  \n\n" +
                    // Bytes that are not UTF-8 are replaced, and the connection goes on.
                    "data: {\"type\":\"x.y\",\"properties\":{\"sessionID\":\"ses_1\",\"t\":\"a\xFF" "b\"}}\n\n" + sse(idle),
                false},
               {": hello\n\n", true}});
  ASSERT_TRUE(l.next_control().has_value());
  ASSERT_TRUE(l.until([&] { return l.server.last_event_ids().size() == 2; }));
  // The blank id after event 3 doesn't replace it, and the later events have no id, so the
  // listener resumes after 3.
  EXPECT_EQ(l.server.last_event_ids()[1], "3");
  ASSERT_TRUE(l.until([&] { return l.lines().size() == 4; }));
  const auto lines = l.lines();
  EXPECT_EQ(lines[0], json({{"type", "error"}, {"message", "OpenCode event stream delivered non-JSON event payload: not json"}}));
  EXPECT_EQ(lines[1]["event"]["properties"]["n"], 1);
  // EF BF BD is U+FFFD, the replacement character. The literal is split because a 'b' right behind
  // \xBD would be read as part of the hex escape.
  EXPECT_EQ(lines[2]["event"]["properties"]["t"], "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lines[3]["event"]["type"], "session.idle");
}

// Shows where kind and message are taken from. A name that is present but not a string hides the
// type: with name 7 the ProviderAuthError counts as an ordinary error. In the same way a
// data.message of 5 hides the outer message, and the default text is used. With no name at all the
// type decides, and the fourth error asks for a login.
TEST_F(EventListenerTest, ReportsSessionErrorsAndStopsAtAnAuthenticationError) {
  const auto error = [](json value) { return sse(of_session({{"type", "session.error"}, {"properties", {{"error", value}}}})); };
  Listening l({{error({{"name", "APIError"}, {"data", {{"message", "rate limited"}}}}) +
                    error({{"name", 7}, {"type", "ProviderAuthError"}, {"message", "numbered"}}) +
                    error({{"data", {{"message", 5}}}, {"message", "hidden"}}) +
                    error({{"type", "ProviderAuthError"}, {"message", "log in"}}) + error({{"message", "after"}}),
                true}});
  std::vector<ControlEvent> got;
  for (int i = 0; i < 4; ++i) got.push_back(*l.next_control());
  EXPECT_EQ(std::get<control::SessionError>(got[0]).message, "rate limited");
  EXPECT_EQ(std::get<control::SessionError>(got[1]).message, "numbered");
  EXPECT_EQ(std::get<control::SessionError>(got[2]).message, "OpenCode session error");
  EXPECT_EQ(std::get<control::AuthRequired>(got[3]).message, "log in");
  // Stopped: the control sender is gone and nothing after the error was read.
  EXPECT_FALSE(l.next_control().has_value());
  // Still the one connection: after an authentication error the listener doesn't reconnect.
  EXPECT_EQ(l.server.last_event_ids().size(), 1u);
}

// The end of a stream counts as a failure, and a stream that opens starts the count anew. Here the
// second stream ends (1) and two reconnections are refused (2 and 3), which reaches the limit of
// three after four connections in all. The empty id of the second stream leaves 9 in force.
TEST_F(EventListenerTest, GivesUpAfterTheFailuresInARowAndResumesAfterTheLastId) {
  Listening l({{"retry: 5\nid: 9\ndata: {}\n\n", false}, {"id: \ndata: {}\n\n", false}});
  const auto last = l.next_control();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::holds_alternative<control::Disconnected>(*last));
  EXPECT_EQ(l.server.last_event_ids(), (std::vector<std::string>{"", "9", "9", "9"}));
  const auto lines = l.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["message"], "OpenCode event stream reconnect failed: I/O error: OpenCode event stream failed: HTTP 503 Service Unavailable gone");
}

TEST_F(EventListenerTest, ARetryFieldSetsTheBaseOfEveryLaterBackOff) {
  // Without the stream's retry the first wait alone would outlast the test.
  ServerLimits limits;
  // Even cut to the 30 second maximum of exponential_backoff, this is longer than the ten seconds
  // next_control waits. It has to be set before the listener is started.
  limits.reconnect_base = 10min;
  limits.reconnect_attempts = 3;
  set_server_limits(limits);
  const auto started = std::chrono::steady_clock::now();
  Listening l({{"retry: 100\n\n", false}});
  // The stream ends (100 ms), a reconnection is refused (200 ms), then a second one.
  const auto last = l.next_control();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::holds_alternative<control::Disconnected>(*last));
  // The waits are 100 ms x 1 and 100 ms x 2. The third failure ends the listener without a further
  // wait, so 300 ms is the lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(l.server.last_event_ids().size(), 3u);
}

// Each case sends the same request twice and then one without an id. Just the first may lead to an
// answer: the repeat is recognised by its id, and without an id there is nothing to address a
// reply to.
TEST_F(EventListenerTest, AnswersEachPermissionOnceByTheApprovalOutcome) {
  using Kind = utils::ApprovalStatus::Kind;
  const std::string not_completed = "Approval request could not be completed; proceed without using this tool call.";
  const struct {
    const char* name;
    Outcome outcome;
    bool auto_approve;
    // Empty when no reply may reach the server, as after a cancelled approval.
    std::optional<json> reply;
    // Whether an approval_response line is expected. It doesn't follow from the reply: the failed
    // case rejects the request yet logs none.
    bool logged;
  } cases[] = {
      {"approved", utils::ApprovalStatus{Kind::approved, {}}, false, json{{"reply", "once"}}, true},
      {"denied", utils::ApprovalStatus::denied("  not here "), false, json{{"reply", "reject"}, {"message", "not here"}}, true},
      {"denied blank", utils::ApprovalStatus::denied(" "), false,
       json{{"reply", "reject"}, {"message", "User denied this tool use request"}}, true},
      {"timed out", utils::ApprovalStatus{Kind::timed_out, {}}, false,
       json{{"reply", "reject"}, {"message", "Approval request timed out; proceed without using this tool call."}}, true},
      {"pending", utils::ApprovalStatus{Kind::pending, {}}, false, json{{"reply", "reject"}, {"message", not_completed}}, true},
      {"not registered", std::unexpected(ExecutorApprovalError::session_not_registered()), false, json{{"reply", "once"}}, true},
      {"unavailable", std::unexpected(ExecutorApprovalError::service_unavailable()), false, json{{"reply", "once"}}, true},
      {"failed", std::unexpected(ExecutorApprovalError::request_failed("boom")), false,
       json{{"reply", "reject"}, {"message", not_completed}}, false},
      {"auto approve", utils::ApprovalStatus::denied("never asked"), true, json{{"reply", "once"}}, true},
      {"cancelled", std::unexpected(ExecutorApprovalError::cancelled()), false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_shared<RecordingApprovals>(c.outcome);
    json no_id = permission("x");
    no_id["properties"].erase("id");
    Listening l({{sse(permission("p1")) + sse(permission("p1")) + sse(no_id), true}},
                {.approvals = service, .auto_approve = c.auto_approve});
    if (c.reply) {
      ASSERT_TRUE(l.until([&] { return !l.server.replies().empty(); }));
      EXPECT_EQ(l.server.replies()[0], std::pair(std::string("/permission/p1/reply"), *c.reply));
    } else {
      // With no reply to wait for, the recorded question is the sign that the request was handled.
      ASSERT_TRUE(l.until([&] { return !service->asked().empty(); }));
    }
    // Three events were sent, and an approval_response line can come on top, hence at least three.
    ASSERT_TRUE(l.until([&] { return l.lines().size() >= 3; }));
    std::this_thread::sleep_for(50ms);  // a second answer would have come by now
    EXPECT_EQ(l.server.replies().size(), c.reply ? 1u : 0u);
    // The auto approve case is given a service that would deny, so a reply of "once" together with
    // zero questions proves that the service was bypassed.
    EXPECT_EQ(service->asked().size(), c.auto_approve ? 0u : 1u);
    if (!c.auto_approve) {
      EXPECT_EQ(service->asked()[0], std::pair(std::string("bash"), std::string("call_p1")));
    }
    const auto lines = l.lines();
    const auto logged = std::ranges::count_if(lines, [](const json& j) { return j["type"] == "approval_response"; });
    EXPECT_EQ(logged, c.logged ? 1 : 0);
  }
}

// The service gives the same outcome to each question, so a case fixes both the plan's and the
// tool's answer. Two questions mean that the gate let the request through to the tool's own
// approval; one means that it was rejected at the gate, or that there was no plan to ask about.
TEST_F(EventListenerTest, ThePlanGateAsksForThePlanBeforeTheFirstTool) {
  using Kind = utils::ApprovalStatus::Kind;
  // The delta stands beside the part and is what counts as plan text. The part's own text is
  // filled with "ignored", which would show up in the plans compared at the end if it were used.
  const auto text = [](const std::string& delta) {
    return sse(json({{"type", "message.part.updated"},
                     {"properties", {{"part", {{"type", "text"}, {"sessionID", "ses_1"}, {"text", "ignored"}}}, {"delta", delta}}}}));
  };
  const struct {
    const char* name;
    Outcome plan_answer;
    std::string script;
    std::optional<json> reply;  // the first request's answer from the gate; none: it went on to the tool's approval
    std::size_t asked;
  } cases[] = {
      {"approved", utils::ApprovalStatus{Kind::approved, {}}, text("1. do ") + text("it"), std::nullopt, 2},
      {"empty plan", utils::ApprovalStatus::denied("no"), "", std::nullopt, 1},
      {"denied", utils::ApprovalStatus::denied("too big"), text("1. do it"),
       json{{"reply", "reject"},
            {"message", "User denied the plan: too big\n\n[System: Please revise your plan based on the feedback and present it again.]"}},
       1},
      {"denied without reason", utils::ApprovalStatus::denied(std::nullopt), text("1. do it"),
       json{{"reply", "reject"},
            {"message",
             "User denied the plan: User denied the plan\n\n[System: Please revise your plan based on the feedback and present it again.]"}},
       1},
      {"timed out", utils::ApprovalStatus{Kind::timed_out, {}}, text("1. do it"),
       json{{"reply", "reject"}, {"message", "Plan approval timed out or was not completed."}}, 1},
      {"failed", std::unexpected(ExecutorApprovalError::request_failed("x")), text("1. do it"), std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_shared<RecordingApprovals>(c.plan_answer);
    Listening l({{c.script + sse(permission("p1")), true}}, {.approvals = service, .plan_mode = true});
    // Waits for the reply as well as the questions, since the reply comes last and the log is read
    // right after.
    ASSERT_TRUE(l.until([&] { return service->asked().size() == c.asked && !l.server.replies().empty(); }));
    const auto asked = service->asked();
    // With nothing written before the tool there is no plan to present, so the one question is
    // about the tool itself.
    if (c.script.empty()) {
      EXPECT_EQ(asked[0].first, "bash");
      continue;
    }
    EXPECT_EQ(asked[0].first, "plan");
    EXPECT_TRUE(asked[0].second.starts_with("plan-")) << asked[0].second;
    // "plan-" has 5 characters and the text form of a UUID 36, together 41.
    EXPECT_EQ(asked[0].second.size(), 41u);
    const auto lines = l.lines();
    const auto plan = std::ranges::find_if(lines, [](const json& j) { return j["type"] == "plan_presentation"; });
    ASSERT_NE(plan, lines.end());
    // The logged plan and the approval question must carry the same id, or an answer couldn't be
    // matched to the plan shown.
    EXPECT_EQ((*plan)["synthetic_call_id"], asked[0].second);
    if (c.reply) {
      EXPECT_EQ(l.server.replies()[0].second, *c.reply);
    } else {
      EXPECT_EQ(asked[1].first, "bash");
    }
  }

  {
    // The server streams the plan as deltas of its text part; a reasoning part's deltas are no plan.
    const auto part = [](const std::string& id, const std::string& type) {
      // Announces a part with its id and type. The deltas that follow name just the part id, so
      // the listener has to remember the type from here to tell plan text from reasoning.
      return sse(json({{"type", "message.part.updated"},
                       {"properties",
                        {{"part", {{"id", id}, {"type", type}, {"sessionID", "ses_1"}, {"messageID", "msg_1"}, {"text", ""}}}}}}));
    };
    const auto delta = [](const std::string& id, const std::string& text) {
      return sse(of_session({{"type", "message.part.delta"},
                             {"properties", {{"messageID", "msg_1"}, {"partID", id}, {"field", "text"}, {"delta", text}}}}));
    };
    auto service = std::make_shared<RecordingApprovals>(utils::ApprovalStatus{Kind::approved, {}});
    Listening l({{part("prt_r", "reasoning") + delta("prt_r", "thinking ") + part("prt_1", "text") +
                      delta("prt_1", "1. Read. ") + delta("prt_1", "2. Fix.") + sse(permission("p1")),
                  true}},
                {.approvals = service, .plan_mode = true});
    // The second question is the tool's, asked once the plan is approved.
    ASSERT_TRUE(l.until([&] { return service->asked().size() == 2; }));
    EXPECT_EQ(service->asked()[0].first, "plan");
    const auto lines = l.lines();
    const auto plan = std::ranges::find_if(lines, [](const json& j) { return j["type"] == "plan_presentation"; });
    ASSERT_NE(plan, lines.end());
    EXPECT_EQ((*plan)["plan"], "1. Read. 2. Fix.");
  }

  // A denied plan keeps the gate closed: what the agent writes next is a new plan under a new id.
  auto service = std::make_shared<RecordingApprovals>(utils::ApprovalStatus::denied("smaller"));
  Listening l({{text("plan A") + sse(permission("p1")) + text("plan B") + sse(permission("p2")), true}},
              {.approvals = service, .plan_mode = true});
  ASSERT_TRUE(l.until([&] { return l.server.replies().size() == 2; }));
  const auto asked = service->asked();
  // Both questions are about plans: neither p1 nor p2 reached the tool's approval.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, "plan");
  EXPECT_EQ(asked[1].first, "plan");
  EXPECT_NE(asked[0].second, asked[1].second);
  std::vector<std::string> plans;
  for (const auto& line : l.lines())
    if (line["type"] == "plan_presentation") plans.push_back(line["plan"]);
  // The second plan is "plan B" alone, so the text collected for the first one was dropped once it
  // had been presented.
  EXPECT_EQ(plans, (std::vector<std::string>{"plan A", "plan B"}));
  EXPECT_EQ(l.server.replies()[1].first, "/permission/p2/reply");
}

// The server sends a finished message's update more than once; the
// windows come from the configured providers, asked for once per run.
TEST_F(EventListenerTest, ReportsEachFinishedMessagesUsageOnceWithTheConfiguredWindows) {
  // A message counts as finished when its time has a completed entry; without it the same update
  // is still in progress.
  const auto usage = [](const std::string& id, const std::string& model, int input, bool finished) {
    json time{{"created", 1}};
    if (finished) time["completed"] = 2;
    return sse(json({{"type", "message.updated"},
                     {"properties",
                      {{"info",
                        {{"id", id},
                         {"sessionID", "ses_1"},
                         {"role", "assistant"},
                         {"providerID", "p"},
                         {"modelID", model},
                         {"time", time},
                         {"tokens", {{"input", input}, {"output", 0}}}}}}}}));
  };
  const auto usages_of = [](const std::vector<json>& lines) {
    std::vector<json> usages;
    for (const auto& line : lines)
      if (line["type"] == "token_usage") usages.push_back(line);
    return usages;
  };
  // The cache lives as long as the process: each run of the test has a key of its own.
  {
    Listening l({{usage("a", "m", 5, true) + usage("b", "m", 6, true), true}},
                {.cache_key = "tokens-" + utils::Uuid::new_v4().to_string()});
    // The two lines are the events themselves. The provider list fails with 500, and the second
    // finished message doesn't ask for it again.
    ASSERT_TRUE(l.until([&] { return l.lines().size() == 2 && l.server.provider_reads() == 1; }));
    EXPECT_TRUE(usages_of(l.lines()).empty());
  }
  // Model m has a window of 1000, z is listed without a limit, and q is not listed at all.
  const json providers{
      {"providers", {{{"id", "p"}, {"models", {{"m", {{"limit", {{"context", 1000}}}}}, {"z", json::object()}}}}}},
      {"default", json::object()}};
  // Two of the seven events yield usage: b when it is finished (7) and e (8). a has zero tokens,
  // the first b is unfinished, the last b is a repeat, and c and d have no known window.
  Listening l({{usage("a", "m", 0, true) + usage("b", "m", 7, false) + usage("b", "m", 7, true) +
                    usage("b", "m", 7, true) + usage("c", "z", 9, true) + usage("d", "q", 11, true) +
                    usage("e", "m", 8, true),
                true}},
              {.cache_key = "tokens-" + utils::Uuid::new_v4().to_string(), .provider = {200, providers.dump()}});
  // Seven event lines and two token_usage lines.
  ASSERT_TRUE(l.until([&] { return l.lines().size() == 9; }));
  EXPECT_EQ(usages_of(l.lines()),
            (std::vector<json>{{{"type", "token_usage"}, {"total_tokens", 7}, {"model_context_window", 1000}},
                               {{"type", "token_usage"}, {"total_tokens", 8}, {"model_context_window", 1000}}}));
  EXPECT_EQ(l.server.provider_reads(), 1);
}

}  // namespace
}  // namespace zq::executors::agents::opencode
