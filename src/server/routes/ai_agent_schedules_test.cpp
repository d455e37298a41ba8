/*
 * Checks the schedules kept for an assistant: how a request becomes a cron job, which jobs an
 * assistant's list and deletion cover, and how running a job starts the agent. The link between
 * assistant and job is the id inside the job's payload text, so listing and deleting both search
 * that text. Most tests make assistants and schedules through the routes and compare the replies
 * with a count of the job table, which starts with two seeded jobs. The last one runs a job with a
 * fake agent and waits for its run to complete.
 */
#include "server/routes/ai_agent_routes_fixture.h"

#include "executors/profiles/executor_configs.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_agent/agent_profiles.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class AssistantSchedules : public AiAgentApiTest {
 protected:
  // Returns the new assistant's id; the names serve the reader only, as the routes go by id.
  std::string assistant(const std::string& name) {
    return data("POST", "/api/ai-agent/assistants", Json{{"name", name}})["id"];
  }
  // Starts from a valid body that runs every 60 seconds. Fields in `extra` replace the defaults of
  // the same name, and others are added.
  std::string schedule(const std::string& assistant_id, Json extra = Json::object()) {
    Json body{{"name", "daily"}, {"schedule_kind", "every"}, {"schedule_value", "60"}};
    body.update(extra);
    return data("POST", "/api/ai-agent/assistants/" + assistant_id + "/cron-jobs", body)["id"];
  }
  // Keeps the order of the reply, so a comparison also checks that the newest job comes first.
  std::vector<std::string> listed(const std::string& assistant_id) {
    std::vector<std::string> ids;
    for (const auto& job : data("GET", "/api/ai-agent/assistants/" + assistant_id + "/cron-jobs"))
      ids.push_back(job["id"]);
    return ids;
  }
  // Counts the jobs of every assistant and the two seeded ones.
  std::int64_t jobs() { return scalar("SELECT count(*) FROM cron_jobs"); }
};

TEST_F(AssistantSchedules, AScheduleTakesItsPayloadFromThePathAndTheDefaults) {
  const std::string a = assistant("a");
  const std::string id = schedule(a);
  const auto job = data("GET", "/api/cron/jobs/" + id);
  // Compared as text, so the order of the keys and the lack of blanks count too. Fields left out
  // of the request are written as "" and false instead of being dropped.
  EXPECT_EQ(job["payload_json"], R"({"assistant_id":")" + a + R"(","task_type":"","requires_approval":false})");
  EXPECT_EQ(job["handler_kind"], "ai_agent");
  EXPECT_EQ(job["description"], "");
  EXPECT_EQ(job["enabled"], true);
  EXPECT_EQ(job["max_retries"], 0);
  EXPECT_TRUE(job["next_run_at"].is_null());

  const std::string full = schedule(
      a, {{"task_type", "digest"}, {"requires_approval", true}, {"next_run_at", "2030-01-01T00:00:00Z"}, {"assistant_id", "x"}});
  const auto given = data("GET", "/api/cron/jobs/" + full);
  // The body named "x" as the assistant, yet the payload holds the id from the path.
  EXPECT_EQ(given["payload_json"], R"({"assistant_id":")" + a + R"(","task_type":"digest","requires_approval":true})");
  EXPECT_EQ(given["next_run_at"], "2030-01-01T00:00:00Z");

  const std::string target = "/api/ai-agent/assistants/" + a + "/cron-jobs";
  const auto before = jobs();
  // The two refusals differ: a kind that is not known answers 500, while a known kind with a
  // period of 0 answers 400.
  auto bad_kind = call("POST", target, Json{{"name", "n"}, {"schedule_kind", "interval"}, {"schedule_value", "60"}});
  EXPECT_EQ(bad_kind.status, 500u);
  auto never = call("POST", target, Json{{"name", "n"}, {"schedule_kind", "every"}, {"schedule_value", "0"}});
  EXPECT_EQ(never.status, 400u) << never.body;
  // An array body must bring all the fields in order; three elements where seven are expected do
  // not fit.
  auto shorter = call("POST", target, Json::array({"n", nullptr, "every"}));
  EXPECT_EQ(shorter.status, 422u);
  EXPECT_NE(shorter.body.find("expected struct CreateAssistantCronJob with 7 elements"), std::string::npos);
  // Sent without a content type. The body lacks fields as well, but the type is checked first,
  // hence 415 and not 422.
  auto untyped = test::HttpClient(server_->port()).request("POST", target, {}, R"({"name":"n"})");
  EXPECT_EQ(untyped.status, 415u);
  // None of the refused requests may leave a job behind.
  EXPECT_EQ(jobs(), before);
}

TEST_F(AssistantSchedules, ListingAndDeletingAnAssistantShareOneMatcher) {
  const std::string a = assistant("a");
  const std::string b = assistant("b");
  const std::string of_a = schedule(a);
  const std::string of_b = schedule(b);
  // Names a's id inside its task text: it goes with a, as the payload holds it.
  const std::string mentions_a = schedule(b, {{"task_type", "report on " + a}});
  // The job made for b is found under both assistants, because its payload holds b's id as owner
  // and a's id in the task text.
  EXPECT_EQ(listed(a), (std::vector<std::string>{mentions_a, of_a}));
  EXPECT_EQ(listed(b), (std::vector<std::string>{mentions_a, of_b}));

  // Texts that are no assistant id name no job, though every payload holds "assistant_id".
  for (const char* not_an_id : {"a", "_", "id", "assistant_id", "ABCDEF"}) {
    // "a" is an assistant's name, "_" is a wildcard in an SQL LIKE, and "id" and "assistant_id"
    // occur in every payload here. A bare text search would match them all, and the deletion below
    // would then take every schedule with it.
    EXPECT_EQ(listed(not_an_id), std::vector<std::string>{}) << not_an_id;
    EXPECT_EQ(data("DELETE", std::string("/api/ai-agent/assistants/") + not_an_id), 0) << not_an_id;
  }
  EXPECT_EQ(jobs(), 2 + 3) << "the seeded jobs and the three schedules";

  // The answer counts assistants, not jobs: 1, although two jobs go too, a's own and the one that
  // mentions a.
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + a), 1);
  EXPECT_EQ(listed(b), std::vector<std::string>{of_b});
  EXPECT_EQ(jobs(), 2 + 1);
}

TEST_F(AssistantSchedules, AJobIsDeletedByItsIdWhoeverItBelongsTo) {
  const std::string a = assistant("a");
  const std::string of_b = schedule(assistant("b"));
  // The assistant in the path plays no part; the job belongs to b and is still deleted.
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + a + "/cron-jobs/" + of_b), 1);
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + a + "/cron-jobs/usage-probe-default"), 1);
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + a + "/cron-jobs/no-such-job"), 0);
  // Two seeded jobs and one schedule, less the two deleted, leave one.
  EXPECT_EQ(jobs(), 1);
}

TEST_F(AssistantSchedules, AScheduleRunByTheCronRouteStartsTheAssistantsAgent) {
  test::TempDir scenario;
  test::write_agent_profiles(
      test_deployment_.data_dir(), "CLAUDE_CODE",
      {{"DEFAULT", test::fake_agent_command(scenario.path() / "run.jsonl", test::claude_scenarios::no_change())}});
  // The profile file has just been written to the data directory; it takes effect only once the
  // configs are read again.
  executors::ExecutorConfigs::reload();
  // Points at the port of this test's server and lasts until the test returns.
  test::ScopedEnv backend_port("BACKEND_PORT", std::to_string(server_->port()).c_str());

  const std::string a = assistant("a");
  const std::string job = schedule(a, {{"task_type", "digest"}});
  auto ran = call("POST", "/api/cron/jobs/" + job + "/run");
  EXPECT_EQ(ran.status, 200u) << ran.body;
  Json run;
  // The cron route's reply does not show that the agent has finished, so the runs are polled for
  // up to 20 seconds. `run` stays null until exactly one run is listed, and its last state is
  // printed on failure.
  EXPECT_TRUE(test::eventually(
      [&] {
        auto runs = data("GET", "/api/ai-agent/assistants/" + a + "/executions");
        if (runs.size() == 1) run = runs[0];
        return run.is_object() && run["status"] == "completed";
      },
      std::chrono::seconds(20)))
      << run.dump();
  EXPECT_EQ(run["trigger_type"], "scheduled");
  EXPECT_EQ(run["cron_job_id"], job);
  // The schedule's task_type is handed to the agent as the closing section of the prompt.
  EXPECT_TRUE(run["prompt_used"].get<std::string>().ends_with("## Current Task\n\ndigest"));
  const auto log = data("GET", "/api/cron/jobs/" + job + "/logs");
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["status"], "ok");
  // The log entry ties the job to the run it started; compared as text, so the key order is fixed.
  EXPECT_EQ(log[0]["result_json"],
            R"({"execution_id":")" + run["id"].get<std::string>() + R"(","assistant_id":")" + a + R"("})");
  // The deployment is ended before the configs are read again. Without the second reload the fake
  // agent's profile could stay in force for later tests in this process.
  test_deployment_.end();
  executors::ExecutorConfigs::reload();
}

}  // namespace
}  // namespace zq::server::routes::testing
