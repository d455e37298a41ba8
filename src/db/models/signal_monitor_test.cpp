#include "db/models/signal_monitor.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/models/execution_plan.h"
#include "db/models/plan_test_forms.h"
#include "db/models/signal_event.h"
#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using test::json_body;

class SignalRecordsTest : public test::MigratedDbTest {
 protected:
  SignalMonitor monitor(std::string_view body = R"({"project_id":"p","monitor_type":"github","name":"n"})") {
    auto created = SignalMonitor::create(pool(), json_body<CreateSignalMonitor>(body));
    EXPECT_TRUE(created) << created.error().message();
    return created.value_or(SignalMonitor{});
  }
  std::expected<SignalEvent, DbError> event(const std::string& monitor_id, const std::string& source_ref = "ref",
                                            std::optional<std::string> severity = std::nullopt,
                                            std::optional<std::string> status = std::nullopt) {
    CreateSignalEvent c;
    c.monitor_id = monitor_id;
    c.event_type = "issue";
    c.source_ref = source_ref;
    c.title = "t";
    c.severity = std::move(severity);
    c.status = std::move(status);
    return SignalEvent::create(pool(), c);
  }
  std::int64_t count(std::string_view sql) { return *fetch_one<std::int64_t>(pool(), sql); }
  static bool is_hex_id(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
};

TEST_F(SignalRecordsTest, AMonitorMadeFromTheRequiredKeysTakesTheDefaults) {
  const SignalMonitor m = monitor(R"({"project_id":"no-such-project","monitor_type":"","name":"n"})");
  EXPECT_TRUE(is_hex_id(m.id)) << m.id;
  EXPECT_EQ(m.project_id, "no-such-project");
  EXPECT_EQ(m.monitor_type, "");
  EXPECT_EQ(m.config_json, "{}");
  EXPECT_EQ(m.classification_rules_json, "{}");
  EXPECT_FALSE(m.auto_plan);
  EXPECT_FALSE(m.auto_execute);
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.cron_job_id, std::nullopt);
  EXPECT_EQ(m.last_scan_at, std::nullopt);
  EXPECT_EQ(m.created_at, m.updated_at);
  EXPECT_EQ(m.created_at.size(), 23u) << m.created_at;

  EXPECT_FALSE(monitor(R"({"project_id":"p","monitor_type":"t","name":"n","enabled":false})").enabled);
  EXPECT_TRUE(monitor(R"({"project_id":"p","monitor_type":"t","name":"n","enabled":null})").enabled);

  // The JSON texts stay strings, every key is written and in field order.
  const SignalMonitor with_config =
      monitor(R"({"project_id":"p","monitor_type":"t","name":"n","config_json":"{\"repo\":\"a/b\"}"})");
  const std::string json = utils::json::to_json(with_config);
  EXPECT_EQ(json.find(R"({"id":")"), 0u) << json;
  EXPECT_NE(json.find(R"("config_json":"{\"repo\":\"a/b\"}","cron_job_id":null,"auto_plan":false,)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("classification_rules_json":"{}","enabled":true,"last_scan_at":null,"created_at":")"),
            std::string::npos)
      << json;
}

TEST_F(SignalRecordsTest, TheFormsReadByKeyOrByPositionAndRefuseBadBodies) {
  EXPECT_EQ(json_body<CreateSignalMonitor>(R"(["p","t","n",null,"job",true,null,null,false])").cron_job_id, "job");
  EXPECT_EQ(json_body<UpdateSignalEvent>(R"(["t",null,null,"high",null,null])").severity, "high");
  const struct {
    std::string_view body;
    std::string error;
  } cases[] = {
      {R"({"monitor_type":"t","name":"n"})", "missing field `project_id`"},
      {R"({"project_id":"p","name":"n"})", "missing field `monitor_type`"},
      {R"({"project_id":"p","project_id":"q","monitor_type":"t","name":"n"})", "duplicate field `project_id`"},
      {R"({"project_id":"p","monitor_type":"t","name":"n","enabled":"yes"})",
       "enabled: invalid type: string \"yes\", expected a boolean"},
      {R"({"project_id":null,"monitor_type":"t","name":"n"})", "project_id: invalid type: null, expected a string"},
      {R"(["p","t","n"])", "invalid length 3, expected struct CreateSignalMonitor with 9 elements"},
  };
  for (const auto& c : cases) {
    auto read = utils::json::from_json<CreateSignalMonitor>(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().to_string(), c.error) << c.body;
  }
  const struct {
    std::string_view body;
    std::string error;
  } other_forms[] = {
      {"[]", "invalid length 0, expected struct UpdateSignalMonitor with 9 elements"},
      {R"({"monitor_id":"m","event_type":"e","source_ref":"r"})", "missing field `title`"},
      {R"(["m","e","r","t"])", "invalid length 4, expected struct CreateSignalEvent with 9 elements"},
      {R"(["t"])", "invalid length 1, expected struct UpdateSignalEvent with 6 elements"},
  };
  EXPECT_EQ(utils::json::from_json<UpdateSignalMonitor>(other_forms[0].body).error().to_string(),
            other_forms[0].error);
  EXPECT_EQ(utils::json::from_json<CreateSignalEvent>(other_forms[1].body).error().to_string(), other_forms[1].error);
  EXPECT_EQ(utils::json::from_json<CreateSignalEvent>(other_forms[2].body).error().to_string(), other_forms[2].error);
  EXPECT_EQ(utils::json::from_json<UpdateSignalEvent>(other_forms[3].body).error().to_string(), other_forms[3].error);
}

TEST_F(SignalRecordsTest, AnUpdateMergesOverTheStoredMonitorAndNullKeepsTheValue) {
  const SignalMonitor m = monitor(R"({"project_id":"p","monitor_type":"t","name":"n","cron_job_id":"job"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto same = SignalMonitor::update(pool(), m.id, UpdateSignalMonitor{});
  ASSERT_TRUE(same && *same);
  SignalMonitor expected = m;
  expected.updated_at = (*same)->updated_at;
  EXPECT_EQ(utils::json::to_json(**same), utils::json::to_json(expected));
  EXPECT_NE((*same)->updated_at, m.updated_at);

  auto changed = SignalMonitor::update(
      pool(), m.id, json_body<UpdateSignalMonitor>(R"({"cron_job_id":null,"enabled":false,"last_scan_at":"x"})"));
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->cron_job_id, "job");
  EXPECT_FALSE((*changed)->enabled);
  EXPECT_EQ((*changed)->last_scan_at, "x");
  EXPECT_EQ((*changed)->created_at, m.created_at);

  auto nobody = SignalMonitor::update(pool(), "no-such-id", json_body<UpdateSignalMonitor>(R"({"name":"x"})"));
  ASSERT_TRUE(nobody);
  EXPECT_EQ(*nobody, std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM signal_monitors"), 1);
}

TEST_F(SignalRecordsTest, TheListsSplitByProjectAndSwitch) {
  const SignalMonitor a = monitor(R"({"project_id":"p","monitor_type":"t","name":"a"})");
  const SignalMonitor off = monitor(R"({"project_id":"p","monitor_type":"t","name":"off","enabled":false})");
  const SignalMonitor other = monitor(R"({"project_id":"q","monitor_type":"t","name":"b"})");
  auto by_project = SignalMonitor::find_by_project(pool(), "p");
  ASSERT_TRUE(by_project);
  ASSERT_EQ(by_project->size(), 2u);
  EXPECT_EQ((*by_project)[0].id, off.id);
  EXPECT_EQ((*by_project)[1].id, a.id);
  auto enabled = SignalMonitor::find_enabled(pool());
  ASSERT_TRUE(enabled);
  ASSERT_EQ(enabled->size(), 2u);
  EXPECT_EQ((*enabled)[0].id, other.id);
  EXPECT_EQ((*enabled)[1].id, a.id);
  EXPECT_TRUE(SignalMonitor::find_by_project(pool(), "")->empty());
}

TEST_F(SignalRecordsTest, DeletingAMonitorTakesItsEventsAndDeletingAPlanClearsTheLink) {
  const SignalMonitor m = monitor();
  const SignalMonitor kept = monitor();
  ASSERT_TRUE(event(m.id));
  ASSERT_TRUE(event(kept.id));
  EXPECT_EQ(*SignalMonitor::delete_(pool(), m.id), 1);
  EXPECT_EQ(*SignalMonitor::delete_(pool(), m.id), 0);
  EXPECT_EQ(count("SELECT count(*) FROM signal_events"), 1);

  const auto plan = ExecutionPlan::create(pool(), testing::plan_form("p", "t"));
  ASSERT_TRUE(plan);
  auto e = event(kept.id);
  ASSERT_TRUE(e);
  auto linked = SignalEvent::update(pool(), e->id, json_body<UpdateSignalEvent>(R"({"plan_id":")" + plan->id + "\"}"));
  ASSERT_TRUE(linked && *linked);
  EXPECT_EQ((*linked)->plan_id, plan->id);
  auto kept_plan = SignalEvent::update(pool(), e->id, json_body<UpdateSignalEvent>(R"({"plan_id":null})"));
  EXPECT_EQ((*kept_plan)->plan_id, plan->id);
  ASSERT_TRUE(ExecutionPlan::delete_(pool(), plan->id));
  auto after = SignalEvent::find_by_id(pool(), e->id);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ((*after)->plan_id, std::nullopt);
  EXPECT_EQ((*after)->title, "t");
}

TEST_F(SignalRecordsTest, AnEventMadeFromTheRequiredKeysTakesTheDefaultsAndRepeatsARef) {
  const SignalMonitor m = monitor();
  auto first = event(m.id);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(is_hex_id(first->id)) << first->id;
  EXPECT_EQ(first->body, std::nullopt);
  EXPECT_EQ(first->metadata_json, "{}");
  EXPECT_EQ(first->severity, "info");
  EXPECT_EQ(first->status, "new");
  EXPECT_EQ(first->plan_id, std::nullopt);
  EXPECT_EQ(first->created_at, first->updated_at);
  auto second = event(m.id);
  ASSERT_TRUE(second) << "one source_ref may be stored twice";
  EXPECT_NE(second->id, first->id);

  CreateSignalEvent with_metadata = json_body<CreateSignalEvent>(
      R"({"monitor_id":")" + m.id + R"(","event_type":"e","source_ref":"r","title":"t","metadata_json":"{\"n\":1}"})");
  const std::string json = utils::json::to_json(*SignalEvent::create(pool(), with_metadata));
  EXPECT_NE(json.find(R"("body":null,"metadata_json":"{\"n\":1}","severity":"info","status":"new","plan_id":null,)"),
            std::string::npos)
      << json;
}

TEST_F(SignalRecordsTest, SeveritiesStatusesAndMonitorsOutsideTheTableAreRefused) {
  const SignalMonitor m = monitor();
  auto stored = event(m.id);
  ASSERT_TRUE(stored);
  const struct {
    std::string monitor;
    std::optional<std::string> severity, status;
    bool check;
  } refused[] = {
      {m.id, "urgent", std::nullopt, true},
      {m.id, "High", std::nullopt, true},
      {m.id, std::nullopt, "done", true},
      {m.id, std::nullopt, "New", true},
      {"no-such-monitor", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.severity.value_or("") + c.status.value_or("") + c.monitor);
    auto created = event(c.monitor, "ref", c.severity, c.status);
    ASSERT_FALSE(created);
    EXPECT_TRUE(c.check ? created.error().is_check_violation() : created.error().is_foreign_key_violation())
        << created.error().message();
    if (!c.check) continue;
    UpdateSignalEvent u;
    u.severity = c.severity;
    u.status = c.status;
    auto updated = SignalEvent::update(pool(), stored->id, u);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().is_check_violation()) << updated.error().message();
  }
  EXPECT_EQ(count("SELECT count(*) FROM signal_events"), 1);
  auto now = SignalEvent::find_by_id(pool(), stored->id);
  EXPECT_EQ((*now)->severity, "info");
  EXPECT_EQ((*now)->status, "new");
}

TEST_F(SignalRecordsTest, EventsAreListedByMonitorOrStatusAndMoveBetweenStatusesFreely) {
  const SignalMonitor a = monitor();
  const SignalMonitor b = monitor();
  auto resolved = event(a.id, "r1", std::nullopt, "resolved");
  auto fresh = event(a.id, "r2");
  auto other = event(b.id, "r3");
  ASSERT_TRUE(resolved && fresh && other);
  auto of_a = SignalEvent::find_by_monitor(pool(), a.id);
  ASSERT_EQ(of_a->size(), 2u);
  EXPECT_EQ((*of_a)[0].id, fresh->id);
  auto news = SignalEvent::find_by_status(pool(), "new");
  ASSERT_EQ(news->size(), 2u);
  EXPECT_EQ((*news)[0].id, other->id);
  EXPECT_EQ((*news)[1].id, fresh->id);

  auto reopened = SignalEvent::update(pool(), resolved->id, json_body<UpdateSignalEvent>(R"({"status":"new"})"));
  ASSERT_TRUE(reopened && *reopened);
  EXPECT_EQ((*reopened)->status, "new");
  EXPECT_EQ((*reopened)->source_ref, "r1");
  auto nobody = SignalEvent::update(pool(), "no-such-id", json_body<UpdateSignalEvent>(R"({"title":"x"})"));
  EXPECT_EQ(*nobody, std::nullopt);
  EXPECT_EQ(*SignalEvent::delete_(pool(), "no-such-id"), 0);
  EXPECT_EQ(*SignalEvent::delete_(pool(), other->id), 1);
  EXPECT_EQ(*SignalEvent::find_by_id(pool(), other->id), std::nullopt);
}

}  // namespace
}  // namespace zq::db::models
