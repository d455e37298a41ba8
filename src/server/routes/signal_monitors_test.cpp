/*
 * Drives the signal routes over HTTP against a running deployment and checks answers, stored rows
 * and what a scheduled scan leaves behind. The fixture's helpers create a valid monitor or event
 * and unwrap the envelope, so a test states only what differs from the defaults. List checks
 * compare ids in order, which makes creation order part of what is tested. The last two tests join
 * the cron routes to the signal routes: a job is created for a monitor, run through its route, and
 * judged by its log and the events it stored.
 */
#include "server/routes/routes_test_fixture.h"

#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

using SignalJ = nlohmann::json;

class SignalRoutes : public ApiTest {
 protected:
  // Keys in `extra` replace the defaults or add to them: `{"project_id", ""}` gives the same
  // monitor with an empty project. The checks here are EXPECT because a gtest ASSERT cannot be
  // used in a function that returns a value.
  SignalJ monitor(SignalJ extra = SignalJ::object()) {
    SignalJ body{{"project_id", "p"}, {"monitor_type", "github"}, {"name", "watch"}};
    body.update(extra);
    auto r = call("POST", "/api/signal-monitors", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return json(r)["data"];
  }
  // The monitor must exist already, since the route refuses an event for an unknown one. Repeated
  // calls send the same `source_ref`, and the route stores each as its own event.
  SignalJ event(const std::string& monitor_id, SignalJ extra = SignalJ::object()) {
    SignalJ body{{"monitor_id", monitor_id}, {"event_type", "issue"}, {"source_ref", "r"}, {"title", "t"}};
    body.update(extra);
    auto r = call("POST", "/api/signal-events", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return json(r)["data"];
  }
  // For calls that must succeed. It checks the envelope as well as the status, so a 200 carrying a
  // message or error data still fails.
  SignalJ data(std::string_view method, std::string_view target, std::optional<SignalJ> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    const SignalJ envelope = json(r);
    EXPECT_EQ(envelope["success"], true);
    EXPECT_TRUE(envelope["error_data"].is_null() && envelope["message"].is_null()) << r.body;
    return envelope["data"];
  }
  // Keeps the order of the answer, so comparing the result also tests the sorting.
  static std::vector<std::string> ids(const SignalJ& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m["id"]);
    return out;
  }
};

TEST_F(SignalRoutes, MonitorsAreListedByProjectOrAsTheEnabledOnes) {
  // Neither the job nor the project exists, and both are stored as sent.
  const SignalJ created = monitor({{"cron_job_id", "no-such-job"}, {"project_id", "nobody's"}});
  EXPECT_EQ(created["cron_job_id"], "no-such-job");
  EXPECT_EQ(created.size(), 13u);
  // Naming a job in a monitor must not create one.
  EXPECT_EQ(data("GET", "/api/cron/jobs").size(), 2u) << "the two seeded jobs only";
  const SignalJ a = monitor();
  const SignalJ off = monitor({{"enabled", false}});
  const SignalJ empty = monitor({{"project_id", ""}});

  using V = std::vector<std::string>;
  // Newest first, and the disabled monitor is included: the project list does not filter on
  // `enabled`.
  EXPECT_EQ(ids(data("GET", "/api/signal-monitors?project_id=p")), (V{off["id"], a["id"]}));
  // Without a project the list spans all three projects used here and leaves out only `off`.
  EXPECT_EQ(ids(data("GET", "/api/signal-monitors")), (V{empty["id"], a["id"], created["id"]}));
  EXPECT_EQ(ids(data("GET", "/api/signal-monitors?project_id=")), (V{empty["id"]}));
  // `%27` decodes to the apostrophe in `nobody's`, and the unknown parameter `other` is ignored.
  EXPECT_EQ(ids(data("GET", "/api/signal-monitors?project_id=nobody%27s&other=1")), (V{created["id"]}));
  // A repeated parameter is refused rather than settled by taking the first or last value.
  EXPECT_EQ(call("GET", "/api/signal-monitors?project_id=p&project_id=q").status, 400u);

  // Switched off, it leaves the list of enabled monitors.
  const SignalJ switched = data("PUT", "/api/signal-monitors/" + a["id"].get<std::string>(), SignalJ{{"enabled", false}});
  EXPECT_EQ(switched["enabled"], false);
  // The body held only `enabled`, so the name must survive the update.
  EXPECT_EQ(switched["name"], "watch");
  EXPECT_EQ(ids(data("GET", "/api/signal-monitors")), (V{empty["id"], created["id"]}));
}

TEST_F(SignalRoutes, UnknownIdsAnswerNullOrZeroAndDeleteTakesTheEvents) {
  for (const char* path : {"/api/signal-monitors/nope", "/api/signal-events/nope"}) {
    EXPECT_TRUE(data("GET", path).is_null()) << path;
    // One body serves both paths: `name` is meant for the monitor and `title` for the event, and
    // the extra key does no harm.
    EXPECT_TRUE(data("PUT", path, SignalJ{{"name", "x"}, {"title", "x"}}).is_null()) << path;
    EXPECT_EQ(data("DELETE", path), 0) << path;
  }
  // Reads the table directly, so rows are counted whatever their status or monitor.
  auto count = [&](std::string_view table) {
    return *db::fetch_one<std::int64_t>(state_->db.pool(), "SELECT count(*) FROM " + std::string(table));
  };
  // An update of an unknown id must not insert a row.
  EXPECT_EQ(count("signal_monitors"), 0);

  const std::string m = monitor()["id"];
  event(m);
  event(m, {{"source_ref", "r2"}});
  // The answer is 1 although two events go as well: only the monitor is counted.
  EXPECT_EQ(data("DELETE", "/api/signal-monitors/" + m), 1);
  EXPECT_EQ(count("signal_events"), 0);
  EXPECT_EQ(data("DELETE", "/api/signal-monitors/" + m), 0);
}

TEST_F(SignalRoutes, EventsAreListedByMonitorOrByStatusNewByDefault) {
  const std::string a = monitor()["id"];
  const std::string b = monitor()["id"];
  const SignalJ fresh = event(a);
  const SignalJ resolved = event(a, {{"status", "resolved"}});
  const SignalJ other = event(b);
  EXPECT_EQ(fresh["severity"], "info");
  EXPECT_EQ(fresh.size(), 12u);

  using V = std::vector<std::string>;
  // With no parameters the status is `new`, across both monitors and newest first, so the resolved
  // event is missing.
  EXPECT_EQ(ids(data("GET", "/api/signal-events")), (V{other["id"], fresh["id"]}));
  EXPECT_EQ(ids(data("GET", "/api/signal-events?status=resolved")), (V{resolved["id"]}));
  // The monitor wins over the status: `fresh` is still `new` and is listed all the same.
  EXPECT_EQ(ids(data("GET", "/api/signal-events?monitor_id=" + a + "&status=resolved")),
            (V{resolved["id"], fresh["id"]}));
  // An unlisted status finds nothing when reading, while the same word in a write is refused.
  EXPECT_TRUE(data("GET", "/api/signal-events?status=done").empty());
  const auto twice = call("GET", "/api/signal-events?status=new&status=resolved");
  EXPECT_EQ(twice.status, 400u);
  EXPECT_TRUE(twice.body.starts_with("Failed to deserialize query string")) << twice.body;

  const std::string id = fresh["id"];
  const SignalJ triaged = data("PUT", "/api/signal-events/" + id, SignalJ{{"status", "triaged"}, {"body", "b"}});
  EXPECT_EQ(triaged["status"], "triaged");
  EXPECT_EQ(triaged["body"], "b");
  // Reading the event again must equal the answer to the PUT, so the update answers the row as
  // stored.
  EXPECT_EQ(data("GET", "/api/signal-events/" + id), triaged);
}

TEST_F(SignalRoutes, BadValuesAreRefusedBeforeTheDatabaseAndBadBodiesNeverReachIt) {
  const std::string m = monitor()["id"];
  const std::string e = event(m)["id"];
  // Spelled out rather than taken from the route's tables, so a value added, dropped or moved
  // there fails this test.
  const std::string severities = "expected one of info, low, medium, high, critical";
  const std::string statuses = "expected one of new, triaged, planned, executing, resolved, ignored";
  // Each body is valid but for one field, so the expected message can come from that field alone.
  const struct {
    std::string method, path;
    SignalJ body;
    std::string message;
  } refused[] = {
      {"POST", "/api/signal-events", SignalJ{{"monitor_id", m}, {"event_type", "x"}, {"source_ref", "r"}, {"title", "t"},
                                        {"severity", "urgent"}}, "Invalid `severity` \"urgent\": " + severities},
      {"POST", "/api/signal-events", SignalJ{{"monitor_id", m}, {"event_type", "x"}, {"source_ref", "r"}, {"title", "t"},
                                        {"status", "done"}}, "Invalid `status` \"done\": " + statuses},
      {"POST", "/api/signal-events", SignalJ{{"monitor_id", "nope"}, {"event_type", "x"}, {"source_ref", "r"}, {"title", "t"}},
       "Signal monitor not found"},
      {"POST", "/api/signal-events", SignalJ{{"monitor_id", m}, {"event_type", "x"}, {"source_ref", "r"}, {"title", "t"},
                                        {"plan_id", "nope"}}, "Execution plan not found"},
      {"PUT", "/api/signal-events/" + e, SignalJ{{"severity", "High"}}, "Invalid `severity` \"High\": " + severities},
      {"PUT", "/api/signal-events/" + e, SignalJ{{"status", "done"}}, "Invalid `status` \"done\": " + statuses},
      {"PUT", "/api/signal-events/" + e, SignalJ{{"plan_id", "nope"}}, "Execution plan not found"},
  };
  for (const auto& c : refused) {
    auto r = call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400u) << c.body.dump();
    // Compares the whole envelope, so a refusal may carry no extra key and no data.
    EXPECT_EQ(json(r), (SignalJ{{"success", false}, {"data", nullptr}, {"error_data", nullptr}, {"message", c.message}}));
  }
  // The refused updates aimed at this event, which must still hold its defaults.
  const SignalJ kept = data("GET", "/api/signal-events/" + e);
  EXPECT_EQ(kept["severity"], "info");
  EXPECT_EQ(kept["status"], "new");
  // Only the event made at the start: no refused POST for this monitor left a row.
  EXPECT_EQ(data("GET", "/api/signal-events?monitor_id=" + m).size(), 1u);

  const auto missing = call("POST", "/api/signal-monitors", SignalJ{{"project_id", "p"}, {"name", "n"}});
  EXPECT_EQ(missing.status, 422u);
  EXPECT_TRUE(missing.body.starts_with("Failed to deserialize the JSON body into the target type: ")) << missing.body;
  // The text must name the missing field, so the caller learns which one it was.
  EXPECT_NE(missing.body.find("monitor_type"), std::string::npos) << missing.body;
  // The body would be a valid monitor, so the 415 can only come from the content type.
  const auto plain = test::HttpClient(server_->port())
                         .request("POST", "/api/signal-monitors", {{"Content-Type", "text/plain"}},
                                  R"({"project_id":"p","monitor_type":"t","name":"n"})");
  EXPECT_EQ(plain.status, 415u);
  EXPECT_EQ(call("PUT", "/api/signal-events/" + e, SignalJ{{"title", 5}}).status, 422u);
  // Neither the 422 nor the 415 stored a monitor, so the first one stands alone.
  EXPECT_EQ(data("GET", "/api/signal-monitors?project_id=p").size(), 1u);
}

// A scheduled job scans its monitor through the cron run route, and the
// skill-tool route is a loopback stand-in.
TEST_F(SignalRoutes, AJobOfTheScannerStoresWhatTheToolFinds) {
  // Gives the same single finding to every request, which is what makes the second run a repeat.
  test::FakeHttpServer tool([](const test::FakeRequest&) {
    return test::api_success(
        R"({"result":{"results":[{"event_type":"issue","source_ref":"gh#1","title":"crash on start",)"
        R"("metadata_json":"{}","suggested_severity":"low"}]}})");
  });
  test::ScopedEnv url("ZELQO_BACKEND_URL", tool.base_url().c_str());
  // The rule looks for `crash` in the title and the finding is titled `crash on start`, so its
  // `critical` should replace the suggested `low`.
  const SignalJ m = monitor({{"classification_rules_json",
                        R"({"rules":[{"pattern":"crash","field":"title","severity":"critical"}]})"}});
  const std::string monitor_id = m["id"];
  // `payload_json` is a string holding JSON, hence the `dump()`. The payload needs the monitor's
  // id, so the monitor comes first and learns its job's id by the PUT below.
  const SignalJ job = data("POST", "/api/cron/jobs",
                     SignalJ{{"name", "scan"}, {"schedule_kind", "every"}, {"schedule_value", "3600"},
                       {"handler_kind", "signal_scanner"}, {"payload_json", SignalJ{{"monitor_id", monitor_id}}.dump()}});
  const std::string job_id = job["id"];
  data("PUT", "/api/signal-monitors/" + monitor_id, SignalJ{{"cron_job_id", job_id}});

  data("POST", "/api/cron/jobs/" + job_id + "/run");
  const SignalJ history = data("GET", "/api/cron/jobs/" + job_id + "/logs");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["status"], "ok") << history[0].dump();
  // Read after the run, because the log's `scanned_at` must equal the `last_scan_at` the scan
  // wrote.
  const SignalJ after = data("GET", "/api/signal-monitors/" + monitor_id);
  EXPECT_EQ(SignalJ::parse(history[0]["result_json"].get<std::string>()),
            (SignalJ{{"monitor_id", monitor_id}, {"monitor_type", "github"}, {"scanned_at", after["last_scan_at"]},
               {"events_found", 1}}));
  // Asked without parameters, so the found event must also have been stored as `new`.
  const SignalJ found = data("GET", "/api/signal-events");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["source_ref"], "gh#1");
  EXPECT_EQ(found[0]["severity"], "critical");
  ASSERT_EQ(tool.requests().size(), 1u);
  // The tool's name comes from the monitor's type: `github` asks for `scan_github`.
  EXPECT_EQ(SignalJ::parse(tool.requests()[0].body)["tool_name"], "scan_github");

  // Run again: the item is known and nothing is added.
  data("POST", "/api/cron/jobs/" + job_id + "/run");
  EXPECT_EQ(data("GET", "/api/signal-events").size(), 1u);
  // Index 0 is the latest run, as logs come newest first; the earlier entry says 1 event.
  EXPECT_EQ(data("GET", "/api/cron/jobs/" + job_id + "/logs")[0]["result_json"].get<std::string>().find(
                R"("events_found":0)") != std::string::npos,
            true);
}

// The scan goes through the application's own skill-tool route; with no
// skill host running the tool is not available and the scan finds nothing.
TEST_F(SignalRoutes, WithoutASkillHostAScanThroughTheToolRouteIsSkipped) {
  // The scan must call back into this same server, so its port goes into `BACKEND_PORT` below.
  const std::string port = std::to_string(server_->port());
  test::ScopedEnv url("ZELQO_BACKEND_URL", nullptr);
  test::ScopedEnv host("HOST", nullptr);
  test::ScopedEnv backend("BACKEND_PORT", port.c_str());
  const std::string monitor_id = monitor()["id"];
  const SignalJ job = data("POST", "/api/cron/jobs",
                     SignalJ{{"name", "scan"}, {"schedule_kind", "every"}, {"schedule_value", "3600"},
                       {"handler_kind", "signal_scanner"}, {"payload_json", SignalJ{{"monitor_id", monitor_id}}.dump()}});
  data("POST", "/api/cron/jobs/" + job["id"].get<std::string>() + "/run");
  const SignalJ history = data("GET", "/api/cron/jobs/" + job["id"].get<std::string>() + "/logs");
  ASSERT_EQ(history.size(), 1u);
  // A tool that is not available does not fail the job: the run is logged as `ok` with no error
  // message.
  EXPECT_EQ(history[0]["status"], "ok") << history[0].dump();
  EXPECT_TRUE(history[0]["error_message"].is_null()) << history[0].dump();
}

}  // namespace
}  // namespace zq::server::routes::testing
