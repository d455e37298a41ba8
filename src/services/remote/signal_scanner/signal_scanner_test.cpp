/*
 * Drives the scan handler from job payload to stored rows, against a migrated test database and
 * two loopback servers: one plays the skill-tool route, the other a proxy that records whatever
 * reaches it. A test stores a monitor, chooses the tool's reply, runs the handler to its end on
 * the calling thread, then checks the run result, the events, the monitor's scan time and the log.
 * The fixture's environment points the handler at the fake tool, so a test that needs another
 * address overrides the variable within its own scope. The reply is shared with the server's
 * callback and guarded by one mutex.
 */
#include "services/remote/signal_scanner/signal_scanner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>

#include "db/models/signal_event.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/process/port_file.h"
#include "utils/values/time.h"

namespace zq::services::signal_scanner {
namespace {

using db::models::SignalEvent;
using db::models::SignalMonitor;
using nlohmann::json;

// Builds one entry of the tool's `results` list. metadata_json is a string that itself holds JSON,
// and the stored event is expected to give back the same text. Without a body the key is left out
// rather than sent as null.
std::string scan_result_json(const std::string& ref, const std::string& title, const std::string& severity,
                             std::optional<std::string> body = std::nullopt) {
  json r{{"event_type", "issue"}, {"source_ref", ref}, {"title", title}, {"metadata_json", R"({"n":1})"},
         {"suggested_severity", severity}};
  if (body) r["body"] = *body;
  return r.dump();
}

// The skill-tool route played by a loopback server whose answer a test
// chooses, with the environment pointing at it and a proxy that must never
// be asked.
class SignalScannerTest : public test::MigratedDbTest {
 protected:
  // The reply stays in force for every later request until the next call, so a test that scans
  // twice with different data has to call this before each scan.
  void answer(test::FakeResponse r) {
    std::lock_guard lock(mu_);
    reply_ = std::move(r);
  }
  // `extra` replaces or adds top-level keys of the default body: {"enabled": false} keeps type
  // "github" and name "watch", while a "monitor_type" in it takes the place of "github".
  SignalMonitor monitor(const json& extra = json::object()) {
    json body{{"project_id", "p"}, {"monitor_type", "github"}, {"name", "watch"}};
    body.update(extra);
    auto form = utils::json::from_json<db::models::CreateSignalMonitor>(body.dump());
    // The streamed text is evaluated only when the check fails, so error() is not called on a form
    // that parsed. ASSERT cannot be used in a function that returns a value, which is why a
    // failure is recorded here and a default value carries on.
    EXPECT_TRUE(form) << form.error().to_string();
    auto created = SignalMonitor::create(pool(), form.value_or(db::models::CreateSignalMonitor{}));
    EXPECT_TRUE(created) << created.error().message();
    return created.value_or(SignalMonitor{});
  }
  // Takes the payload as raw text so that malformed ones can be tried too. Handler and job are
  // locals that outlive the coroutine, because block_on returns only once the run has ended.
  cron::CronRunResult run(const std::string& payload,
                          std::chrono::milliseconds limit = kSkillToolRequestLimit) {
    SignalScannerHandler handler(pool(), limit);
    db::models::CronJob job;
    job.payload_json = payload;
    return utils::block_on(handler.handle(job));
  }
  cron::CronRunResult scan(const SignalMonitor& m) { return run(R"({"monitor_id":")" + m.id + R"("})"); }
  // The first dereference takes the query's result and the second the row in it, both unchecked,
  // so the id must belong to a stored monitor.
  SignalMonitor stored(const std::string& id) { return **SignalMonitor::find_by_id(pool(), id); }
  std::vector<SignalEvent> events(const std::string& monitor_id) {
    return *SignalEvent::find_by_monitor(pool(), monitor_id);
  }

  // Declaration order matters from here on: the mutex and the reply are built before the server
  // whose callback uses them and destroyed after it, and both servers exist before the variables
  // that take their addresses.
  std::mutex mu_;
  test::FakeResponse reply_ = test::api_success(R"({"results":[]})");  // guarded by mu_
  test::FakeHttpServer skill_tool_{[this](const test::FakeRequest&) {
    std::lock_guard lock(mu_);
    return reply_;
  }};
  test::FakeHttpServer proxy_{[](const test::FakeRequest&) { return test::FakeResponse{502, "proxied"}; }};
  test::TempDir runtime_dir_;
  test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_dir_.path().c_str()};
  test::ScopedEnv url_{"ZELQO_BACKEND_URL", skill_tool_.base_url().c_str()};
  test::ScopedEnv backend_port_{"BACKEND_PORT", nullptr};
  test::ScopedEnv port_{"PORT", nullptr};
  test::ScopedEnv host_{"HOST", nullptr};
  test::ScopedEnv http_proxy_{"HTTP_PROXY", proxy_.base_url().c_str()};
  test::ScopedEnv http_proxy_lower_{"http_proxy", proxy_.base_url().c_str()};
  test::ScopedEnv no_proxy_{"NO_PROXY", nullptr};
  test::ScopedEnv no_proxy_lower_{"no_proxy", nullptr};
};

// The deleted monitor gives an id that is well formed but has no row, which tells "not found"
// apart from a bad payload. Only the disabled monitor ends as ok, with a reason in its result.
TEST_F(SignalScannerTest, RunsThatNameNoUsableMonitorChangeNothing) {
  const SignalMonitor off = monitor({{"enabled", false}});
  const SignalMonitor gone = monitor();
  ASSERT_TRUE(SignalMonitor::delete_(pool(), gone.id));
  test::LogCapture logs;
  const struct {
    std::string payload;
    cron::CronRunStatus status;
    std::optional<std::string> result, error;
  } cases[] = {
      {"{}", cron::CronRunStatus::error, std::nullopt, "Invalid payload: missing field `monitor_id`"},
      {"not json", cron::CronRunStatus::error, std::nullopt, std::nullopt},
      {R"({"monitor_id":")" + gone.id + R"("})", cron::CronRunStatus::error, std::nullopt,
       "Monitor not found: " + gone.id},
      {R"({"monitor_id":")" + off.id + R"("})", cron::CronRunStatus::ok,
       R"({"skipped":true,"reason":"Monitor is disabled"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = run(c.payload);
    EXPECT_EQ(r.status, c.status) << c.payload;
    EXPECT_EQ(r.result_json, c.result) << c.payload;
    // A case with neither result nor error expects a failure whose wording comes from the JSON
    // parser, so only the "Invalid payload: " prefix is compared.
    if (c.error) {
      EXPECT_EQ(r.error_message, c.error) << c.payload;
    } else if (!c.result) {
      EXPECT_TRUE(r.error_message->starts_with("Invalid payload: ")) << *r.error_message;
    }
  }
  // Checked once after the loop, so this holds for the four runs together: the tool was never
  // asked, and the disabled monitor's row kept both its empty scan time and its old updated_at.
  EXPECT_TRUE(skill_tool_.requests().empty());
  EXPECT_EQ(stored(off.id).last_scan_at, std::nullopt);
  EXPECT_EQ(stored(off.id).updated_at, off.updated_at);
  EXPECT_EQ(logs.text(), "");
}

// Each row sets the variables and the port file and names the address expected. "+80" in
// BACKEND_PORT is read as 80 and wins over PORT 81. "70000" is above 65535, the largest port, so
// the file's 82 is used instead. "-1" with no file leaves no address at all. A full
// ZELQO_BACKEND_URL wins over HOST and the ports.
TEST_F(SignalScannerTest, TheBaseAddressComesFromTheEnvironmentOrThePortFile) {
  test::ScopedEnv url("ZELQO_BACKEND_URL", nullptr);
  const std::filesystem::path port_file = utils::port_file_path("zelqo");
  const struct {
    std::optional<std::string> url, host, backend_port, port;
    std::optional<std::uint16_t> port_file;
    std::optional<std::string> base;
  } cases[] = {
      {std::nullopt, std::nullopt, "19420", std::nullopt, std::nullopt, "http://127.0.0.1:19420"},
      {std::nullopt, "0.0.0.0", "+80", "81", std::nullopt, "http://0.0.0.0:80"},
      {std::nullopt, "localhost", std::nullopt, "81", std::nullopt, "http://localhost:81"},
      // A text that is no port sends the look-up to the port file, never to PORT.
      {std::nullopt, std::nullopt, "abc", "81", 82, "http://127.0.0.1:82"},
      {std::nullopt, std::nullopt, " 19420", std::nullopt, 82, "http://127.0.0.1:82"},
      {std::nullopt, std::nullopt, "70000", std::nullopt, 82, "http://127.0.0.1:82"},
      {std::nullopt, std::nullopt, "-1", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "h", std::nullopt, std::nullopt, 83, "http://h:83"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "h", "1", std::nullopt, std::nullopt, ""},
      {"http://elsewhere:9", std::nullopt, "1", std::nullopt, std::nullopt, "http://elsewhere:9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.value_or("none"));
    test::ScopedEnv set_url("ZELQO_BACKEND_URL", c.url ? c.url->c_str() : nullptr);
    test::ScopedEnv set_host("HOST", c.host ? c.host->c_str() : nullptr);
    test::ScopedEnv set_backend("BACKEND_PORT", c.backend_port ? c.backend_port->c_str() : nullptr);
    test::ScopedEnv set_port("PORT", c.port ? c.port->c_str() : nullptr);
    // Clears what an earlier row wrote, or a row without a port file would find the old one.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(port_file);
    if (c.port_file) {
      ASSERT_TRUE(utils::write_port_file("zelqo", *c.port_file));
    }
    // Capturing starts afresh for each row, so the warning count below belongs to this look-up
    // alone: one when no address came out, none otherwise.
    test::LogCapture logs;
    EXPECT_EQ(SignalScannerHandler::resolve_base_url(), c.base);
    EXPECT_EQ(logs.count("Cannot resolve backend URL for skill tool call error="), c.base ? 0 : 1) << logs.text();
  }
}

// Unlike a disabled monitor, this one gets as far as having its scan time written, although no
// request can be sent. The run still counts as ok.
TEST_F(SignalScannerTest, WithNoAddressTheScanIsSkippedAndItsTimeWritten) {
  test::ScopedEnv url("ZELQO_BACKEND_URL", nullptr);
  std::filesystem::remove(utils::port_file_path("zelqo"));
  const SignalMonitor m = monitor();
  test::LogCapture logs;
  const auto r = scan(m);
  EXPECT_EQ(r.status, cron::CronRunStatus::ok);
  EXPECT_EQ(r.result_json, R"({"monitor_id":")" + m.id +
                               R"(","skipped":true,"reason":"Backend URL not resolvable for skill tool call"})");
  EXPECT_EQ(logs.count("Cannot resolve backend URL for skill tool call"), 1);
  EXPECT_TRUE(stored(m.id).last_scan_at);
}

// Three configurations are sent: an object, a text that is not JSON, which arrives as an empty
// object, and an array, which arrives unchanged. The type is used exactly as stored, so " Git Hub"
// becomes the tool name "scan_ Git Hub" with its leading space.
TEST_F(SignalScannerTest, TheToolIsAskedDirectlyWithTheMonitorsTypeAndConfiguration) {
  const SignalMonitor m = monitor({{"monitor_type", " Git Hub"}, {"config_json", R"({"token":"s3cret","b":1,"a":2})"}});
  const SignalMonitor broken = monitor({{"config_json", "{not json"}});
  const SignalMonitor scalar = monitor({{"config_json", R"([1,"x"])"}});
  test::LogCapture logs;
  // The scans run one after another, so requests[0], [1] and [2] belong to the monitors in this
  // order. The default reply is an empty result list, which lets each run end as ok.
  for (const auto* each : {&m, &broken, &scalar}) ASSERT_EQ(scan(*each).status, cron::CronRunStatus::ok);
  const auto requests = skill_tool_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/skills/tools/execute");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as text, not as parsed JSON, to pin the key order: "token", "b", "a" must arrive as
  // the monitor stored them, not sorted.
  EXPECT_EQ(requests[0].body, R"({"tool_name":"scan_ Git Hub","params":{"config":{"token":"s3cret","b":1,"a":2},)"
                              R"("monitor_type":" Git Hub","monitor_id":")" + m.id + R"("}})");
  EXPECT_EQ(json::parse(requests[1].body)["params"]["config"], json::object());
  EXPECT_EQ(json::parse(requests[2].body)["params"]["config"], json::parse(R"([1,"x"])"));
  EXPECT_TRUE(proxy_.requests().empty()) << "the configuration never goes through a proxy";
  EXPECT_EQ(logs.count("Signal scanner tick \u2014 scanning via skill tool monitor_id=" + m.id +
                       " monitor_type= Git Hub name=watch"),
            1)
      << logs.text();
}

// The replies fall into three groups: those read as a scan, where an unexpected shape means no
// events rather than a failure; those that say the tool is unavailable, which are logged and end
// as ok with 0 events; and the rest, which fail the run. The unavailability match is
// case-sensitive: "tool not found" is skipped, "Not Found" is an error. A body declared ISO-8859-1
// is converted, so byte E9 appears as C3 A9 in the UTF-8 message.
TEST_F(SignalScannerTest, EachReplyOfTheToolEndsTheRunAsItSays) {
  const std::string one = R"({"results":[)" + scan_result_json("r", "t", "low") + "]}";
  const struct {
    std::string name;
    test::FakeResponse reply;
    std::optional<std::size_t> events;  // none: the run fails with `error`
    std::string error;
    std::string log;
  } cases[] = {
      {"envelope with result", test::api_success(R"({"result":)" + one + "}"), 1, "", ""},
      {"envelope with the list object", test::api_success(one), 1, "", ""},
      {"no data", test::FakeResponse{200, one}, 0, "", ""},
      {"not a scan response", test::api_success(R"({"results":[{"title":"t"}]})"), 0, "", ""},
      {"null data", test::api_success("null"), 0, "", ""},
      {"host not started", test::api_failure("skill host not started", 500), 0, "",
       "Skill tool not available, skipping scan tool_name=scan_github"},
      {"tool not found", test::FakeResponse{404, "tool not found", "text/plain"}, 0, "",
       "Skill tool not available, skipping scan"},
      {"other failure", test::FakeResponse{500, "boom", "text/plain"}, std::nullopt,
       "Scan error: Skill tool returned status 500 Internal Server Error: boom", "Skill scanner error monitor_id="},
      {"other case is no unavailability", test::FakeResponse{503, "Not Found", "text/plain"}, std::nullopt,
       "Scan error: Skill tool returned status 503 Service Unavailable: Not Found", "Skill scanner error"},
      {"latin-1 body", test::FakeResponse{502, "caf\xE9", "text/plain; charset=ISO-8859-1"}, std::nullopt,
       "Scan error: Skill tool returned status 502 Bad Gateway: caf\xC3\xA9", "Skill scanner error"},
      {"not json", test::FakeResponse{200, "<html>", "text/html"}, std::nullopt,
       "Scan error: Failed to parse skill tool response: ", "Skill scanner error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new monitor for each row is needed because stored events are matched per monitor: the
    // first two rows both send source_ref "r" and both expect one event, and with a shared monitor
    // the second would be dropped as seen.
    const SignalMonitor m = monitor();
    answer(c.reply);
    test::LogCapture logs;
    const auto r = scan(m);
    const SignalMonitor after = stored(m.id);
    ASSERT_TRUE(after.last_scan_at) << "written on every scan attempt";
    if (c.events) {
      ASSERT_EQ(r.status, cron::CronRunStatus::ok) << r.error_message.value_or("");
      // Both sides are parsed values, so key order does not count here. scanned_at must equal the
      // time stored on the monitor.
      EXPECT_EQ(json::parse(*r.result_json),
                (json{{"monitor_id", m.id}, {"monitor_type", "github"}, {"scanned_at", *after.last_scan_at},
                      {"events_found", *c.events}}));
      EXPECT_EQ(events(m.id).size(), *c.events);
    } else {
      ASSERT_EQ(r.status, cron::CronRunStatus::error);
      EXPECT_TRUE(r.error_message->starts_with(c.error)) << *r.error_message;
      // An expected text that ends in ": " is only a prefix, since the parser's own words follow
      // it. The others must match in full.
      if (!c.error.ends_with(": ")) {
        EXPECT_EQ(*r.error_message, c.error);
      }
      EXPECT_FALSE(r.result_json);
    }
    if (!c.log.empty()) {
      EXPECT_EQ(logs.count(c.log), 1) << logs.text();
    }
    EXPECT_EQ(logs.count("Skill scanner error"), c.events ? 0 : 1) << logs.text();
  }
}

// Of four results, "seen" is dropped because an event with that source_ref exists. Both "twice"
// entries stay, as results are compared with stored events and not with each other. "bad" is
// refused for its severity "urgent" and logged. events_found is 4 - 1 = 3 because it still counts
// the refused one, while only two new rows are added.
TEST_F(SignalScannerTest, NewResultsAreClassifiedAndStoredAndSeenOnesDropped) {
  const SignalMonitor m = monitor(
      {{"classification_rules_json", R"({"rules":[{"pattern":"crash","field":"title","severity":"high"}]})"}});
  db::models::CreateSignalEvent seen;
  seen.monitor_id = m.id;
  seen.event_type = "issue";
  seen.source_ref = "seen";
  seen.title = "old";
  // A resolved event still blocks its source_ref, so an issue that was dealt with does not come
  // back as new.
  seen.status = "resolved";
  ASSERT_TRUE(SignalEvent::create(pool(), seen));
  answer(test::api_success(R"({"result":{"results":[)" + scan_result_json("seen", "again", "low") + "," +
                           scan_result_json("twice", "app crash", "low", "b") + "," +
                           scan_result_json("twice", "same ref", "medium") + "," +
                           scan_result_json("bad", "refused", "urgent") + "]}}"));
  test::LogCapture logs;
  const auto r = scan(m);
  ASSERT_EQ(r.status, cron::CronRunStatus::ok) << r.error_message.value_or("");
  const SignalMonitor after = stored(m.id);
  EXPECT_EQ(*r.result_json, R"({"monitor_id":")" + m.id + R"(","monitor_type":"github","scanned_at":")" +
                                *after.last_scan_at + R"(","events_found":3})");
  EXPECT_TRUE(utils::parse_timestamp(*after.last_scan_at)) << *after.last_scan_at;
  EXPECT_TRUE(after.last_scan_at->find("+00:00") != std::string::npos) << *after.last_scan_at;
  EXPECT_EQ(logs.count("Failed to create signal event monitor_id=" + m.id), 1) << logs.text();

  auto stored_events = events(m.id);
  ASSERT_EQ(stored_events.size(), 3u);  // the stored one and both of "twice"
  // Sorting by title gives "app crash", "old", "same ref", so the indexes below do not depend on
  // the order of the query.
  std::sort(stored_events.begin(), stored_events.end(),
            [](const SignalEvent& a, const SignalEvent& b) { return a.title < b.title; });
  EXPECT_EQ(stored_events[0].title, "app crash");
  // The tool suggested "low", but the rule for "crash" in the title raised it to "high". "same
  // ref" matches no rule and keeps its "medium".
  EXPECT_EQ(stored_events[0].severity, "high");
  EXPECT_EQ(stored_events[0].body, "b");
  EXPECT_EQ(stored_events[0].status, "new");
  EXPECT_EQ(stored_events[0].metadata_json, R"({"n":1})");
  EXPECT_EQ(stored_events[0].plan_id, std::nullopt);
  EXPECT_EQ(stored_events[1].title, "old");
  EXPECT_EQ(stored_events[2].title, "same ref");
  EXPECT_EQ(stored_events[2].severity, "medium");
  EXPECT_EQ(stored_events[2].body, std::nullopt);

  // Unreadable rules classify nothing; the scan goes on.
  ASSERT_TRUE(SignalMonitor::update(
      pool(), m.id,
      *utils::json::from_json<db::models::UpdateSignalMonitor>(
          R"({"classification_rules_json":"{\"rules\":[{\"pattern\":\"crash\",\"field\":\"title\"}]}"})")));
  // The rule stored just above has no severity, so the rules cannot be read. The title "crash"
  // would have matched the earlier rule, yet the event keeps the suggested "low".
  answer(test::api_success(R"({"results":[)" + scan_result_json("new", "crash", "low") + "]}"));
  ASSERT_EQ(scan(m).status, cron::CronRunStatus::ok);
  // Takes the first element unsorted as the event just stored.
  EXPECT_EQ(events(m.id)[0].severity, "low");
}

// Covers both ways a request can get no answer: the time limit runs out, or the connection is
// refused. Both give the same error prefix.
TEST_F(SignalScannerTest, AToolThatNeverAnswersOrCannotBeReachedEndsTheRun) {
  const SignalMonitor m = monitor();
  // The reply is held back for 3000 ms while the run below allows 300 ms, so the limit ends it.
  // With the default limit of 120 seconds this reply would arrive in time.
  answer(test::FakeResponse{200, "{}", "application/json", std::chrono::milliseconds(3000)});
  const auto slow = run(R"({"monitor_id":")" + m.id + R"("})", std::chrono::milliseconds(300));
  ASSERT_EQ(slow.status, cron::CronRunStatus::error);
  EXPECT_TRUE(slow.error_message->starts_with("Scan error: HTTP request to skill tool failed: ")) << *slow.error_message;
  // The scan time is written for a failed attempt too.
  EXPECT_TRUE(stored(m.id).last_scan_at);

  const std::string closed = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  test::ScopedEnv url("ZELQO_BACKEND_URL", closed.c_str());
  const auto refused = scan(m);
  ASSERT_EQ(refused.status, cron::CronRunStatus::error);
  EXPECT_TRUE(refused.error_message->starts_with("Scan error: HTTP request to skill tool failed: "))
      << *refused.error_message;
  // Neither failure made the client try again through the proxy.
  EXPECT_TRUE(proxy_.requests().empty());
}

}  // namespace
}  // namespace zq::services::signal_scanner
