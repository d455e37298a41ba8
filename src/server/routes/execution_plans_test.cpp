/*
 * Exercises the execution plan routes in three ways: bodies are read straight into their records,
 * the cycle search is called by itself, and whole requests go through the API fixture to its
 * database. The request tests build plans, nodes and edges with the fixture's helpers, so each
 * setup step is itself a call to a route, and then check the reply, a fresh read of the plan, or a
 * row count taken by SQL. The import tests add a layer on the same fixture, since a stored tree
 * also leaves a cron job behind; the last one runs that job on a live cron service.
 */
#include "server/routes/execution_plans.h"

#include "server/routes/routes_test_fixture.h"
#include "services/planning/cron/cron_service.h"
#include "utils/json/record.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zq::server::routes::testing {
namespace {

using execution_plans::AdvancePhasePayload;
using execution_plans::CreateFromSddTreeRequest;
using execution_plans::ListPlansQuery;

// Every reader refuses the same way; the message is the reader's.
template <class T>
std::string plan_record_error(std::string_view json) {
  auto read = utils::json::from_json<T>(json);
  // Success becomes the word "read", so that one string column of a table can hold either outcome.
  return read ? std::string("read") : read.error().to_string();
}

// The rows fix how strict a body is: unknown keys are skipped, a repeated key is an error, and an
// array is read by position only at full length. Two elements fail for CreateExecutionPlan, while
// ten with eight nulls are read.
TEST(ExecutionPlanRecords, BodiesReadAsTheirTablesSay) {
  using db::models::CreateExecutionPlan;
  using db::models::CreatePlanEdge;
  using db::models::CreatePlanNode;
  using db::models::UpdatePlanNode;
  struct Case {
    // Each row reads a different record type, so the type is hidden behind a callable that takes
    // nothing.
    std::function<std::string()> read;
    std::string expected;  // "read" or the start of the error
  } cases[] = {
      {[] { return plan_record_error<CreateExecutionPlan>(R"({"project_id":"p","title":"t","x":[1]})"); }, "read"},
      {[] { return plan_record_error<CreateExecutionPlan>(R"({"title":"t"})"); }, "missing field `project_id`"},
      {[] { return plan_record_error<CreateExecutionPlan>(R"({"project_id":"p"})"); }, "missing field `title`"},
      {[] { return plan_record_error<CreateExecutionPlan>(R"({"project_id":"p","title":"t","title":"u"})"); },
       "duplicate field `title`"},
      {[] {
         // The column holds JSON as text, so a body that sends a real array is refused; the row
         // stops at the field name and leaves the reader's wording open.
         return plan_record_error<CreateExecutionPlan>(R"({"project_id":"p","title":"t","constitution_json":[]})");
       },
       "constitution_json: "},
      {[] { return plan_record_error<CreateExecutionPlan>(R"(["p","t"])"); },
       "invalid length 2, expected struct CreateExecutionPlan with 10 elements"},
      {[] { return plan_record_error<CreateExecutionPlan>(R"(["p","t",null,null,null,null,null,null,null,null])"); },
       "read"},
      {[] { return plan_record_error<CreateExecutionPlan>("3"); },
       "invalid type: integer `3`, expected struct CreateExecutionPlan"},
      {[] { return plan_record_error<CreatePlanNode>(R"({"title":"t","priority":2.5})"); }, "priority: "},
      {[] { return plan_record_error<CreatePlanNode>(R"({"title":"t","priority":"2"})"); }, "priority: "},
      {[] { return plan_record_error<CreatePlanNode>(R"({"title":"t","priority":-1})"); }, "read"},
      // The path names the plan: a body may leave it out, but a null is no plan.
      {[] { return plan_record_error<CreatePlanNode>(R"({"title":"t"})"); }, "read"},
      {[] { return plan_record_error<CreatePlanNode>(R"({"plan_id":null,"title":"t"})"); }, "plan_id: "},
      {[] { return plan_record_error<CreatePlanEdge>(R"({"from_node_id":"a","to_node_id":"b"})"); }, "read"},
      {[] { return plan_record_error<CreatePlanEdge>(R"({"from_node_id":"a"})"); }, "missing field `to_node_id`"},
      {[] { return plan_record_error<UpdatePlanNode>(R"({"title":null})"); }, "read"},
      {[] { return plan_record_error<UpdatePlanNode>("[]"); },
       "invalid length 0, expected struct UpdatePlanNode with 13 elements"},
      {[] { return plan_record_error<AdvancePhasePayload>("{}"); }, "missing field `phase`"},
      {[] { return plan_record_error<AdvancePhasePayload>(R"({"phase":"nowhere"})"); }, "read"},
      {[] {
         // The tree is the reverse case: it must be a JSON object in the body, and the same object
         // written as a string is an invalid type.
         return plan_record_error<CreateFromSddTreeRequest>(R"({"project_id":"p","tree_json":"{\"title\":\"t\"}"})");
       },
       "tree_json: invalid type"},
      {[] { return plan_record_error<CreateFromSddTreeRequest>(R"({"project_id":"p","tree_json":{}})"); },
       "tree_json: missing field `title`"},
  };
  for (const auto& c : cases) {
    const std::string got = c.read();
    // Only the start is compared, so a row such as "priority: " pins the field at fault and not
    // the rest of the message.
    EXPECT_TRUE(got.starts_with(c.expected)) << got << " / " << c.expected;
  }
}

// Helpers that set up plans through the routes themselves. Those returning an id need the call to
// succeed; edge hands back the whole reply because refusals are as much of interest there as
// successes.
class ExecutionPlanRoutes : public ApiTest {
 protected:
  // Returns the reply's data on 200 and the raw body as a JSON string otherwise. A wrong status is
  // only an EXPECT, so the test goes on; plan and node then throw when they index that string with
  // "id", which ends the test.
  nlohmann::json post(const std::string& target, const nlohmann::json& body, unsigned status = 200) {
    auto r = call("POST", target, body);
    EXPECT_EQ(r.status, status) << target << ": " << r.body;
    return r.status == 200 ? json(r)["data"] : nlohmann::json(r.body);
  }
  std::string plan(const std::string& project = "p", const std::string& title = "t") {
    return post("/api/execution-plans", {{"project_id", project}, {"title", title}})["id"];
  }
  std::string node(const std::string& plan_id, const std::string& title,
                   nlohmann::json extra = nlohmann::json::object()) {
    // The title is written last and so wins over a title in extra; extra is taken by value, which
    // leaves the caller's object unchanged.
    extra["title"] = title;
    return post("/api/execution-plans/" + plan_id + "/nodes", extra)["id"];
  }
  test::HttpReply edge(const std::string& plan_id, const std::string& from, const std::string& to) {
    return call("POST", "/api/execution-plans/" + plan_id + "/edges",
                nlohmann::json{{"from_node_id", from}, {"to_node_id", to}});
  }
  // Nodes and edges sit beside the plan's own keys in data, because FullPlan flattens the plan: a
  // test reads full(p)["phase"], not full(p)["plan"]["phase"].
  nlohmann::json full(const std::string& plan_id) {
    return json(call("GET", "/api/execution-plans/" + plan_id))["data"];
  }
  // Asks the database directly, past the routes. The result is dereferenced at once, so sql must
  // be a valid query giving one integer.
  std::int64_t count(std::string_view sql) { return *db::fetch_one<std::int64_t>(state_->db.pool(), sql); }
};

TEST_F(ExecutionPlanRoutes, PlansListNewestFirstPerProjectAndAdvanceToAnyPhaseTheTableAdmits) {
  const std::string a = plan("p", "a");
  plan("q", "b");
  auto titles = [&](const std::string& target) {
    std::vector<std::string> out;
    // Held in a local so that the loop walks an array that outlives the expression it came from.
    const auto plans = json(call("GET", target))["data"];
    for (const auto& p : plans) out.push_back(p["title"]);
    return out;
  };
  EXPECT_EQ(titles("/api/execution-plans"), (std::vector<std::string>{"b", "a"}));
  // The unknown key other is ignored, while project_id narrows the list to plan a.
  EXPECT_EQ(titles("/api/execution-plans?project_id=p&other=1"), (std::vector<std::string>{"a"}));
  // An empty project_id is still a filter, one that no plan here matches; only leaving the key out
  // lists everything.
  EXPECT_TRUE(titles("/api/execution-plans?project_id=").empty());
  // A repeated key is refused instead of letting the first or last value win.
  EXPECT_EQ(call("GET", "/api/execution-plans?project_id=p&project_id=q").status, 400u);

  // The plan goes from its first phase straight to completed, and further down back to executing:
  // the route checks that the phase is a known word, not that it follows the current one.
  EXPECT_EQ(post("/api/execution-plans/" + a + "/advance", {{"phase", "completed"}})["phase"], "completed");
  // "done" is a string, so the body reads well and the refusal comes from the check of the phase,
  // with 400; the empty object below fails in the reading itself, with 422.
  auto refused = call("POST", "/api/execution-plans/" + a + "/advance", nlohmann::json{{"phase", "done"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(json(refused)["message"],
            "Invalid `phase` \"done\": expected one of specify, plan, tasks, confirmed, executing, completed, cancelled");
  EXPECT_EQ(call("POST", "/api/execution-plans/" + a + "/advance", nlohmann::json::object()).status, 422u);
  EXPECT_EQ(post("/api/execution-plans/" + a + "/advance", {{"phase", "executing"}})["phase"], "executing");
  // Reaching executing through advance makes no scheduler job; the import of an SDD tree is what
  // stores one.
  EXPECT_EQ(count("SELECT count(*) FROM cron_jobs WHERE handler_kind = 'plan_scheduler'"), 0);

  // A plan that does not exist is answered with 400 and a message, not with 404.
  for (const char* target : {"/api/execution-plans/none", "/api/execution-plans/none/mermaid"}) {
    auto missing = call("GET", target);
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(json(missing)["message"], "Execution plan not found");
  }
  auto put = call("PUT", "/api/execution-plans/none", nlohmann::json{{"title", "x"}});
  // An update that finds no plan is a success with null data, unlike the reads above. The body is
  // compared whole, which also fixes the order of its keys.
  EXPECT_EQ(put.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
}

TEST_F(ExecutionPlanRoutes, NodesGoToThePlanOfThePathAndChangeAloneThroughAnyPlanSegment) {
  const std::string p = plan();
  const std::string other = plan();
  // The body names another plan on purpose: the plan in the path must win, so other stays empty
  // and p gets both nodes.
  const std::string n = node(p, "n", {{"plan_id", other}, {"task_id", "task-1"}});
  const std::string m = node(p, "m");
  EXPECT_EQ(full(p)["nodes"].size(), 2u);
  EXPECT_TRUE(full(other)["nodes"].empty());

  // The underscore is no plan's id. Changing or deleting a node goes by the node id alone, so any
  // text serves in that segment.
  auto updated = call("PUT", "/api/execution-plans/_/nodes/" + n, nlohmann::json{{"status", "completed"}});
  ASSERT_EQ(updated.status, 200u) << updated.body;
  EXPECT_EQ(json(updated)["data"]["status"], "completed");
  const auto after = full(p);
  // Completing one node moves neither the plan's phase nor the other node's status.
  EXPECT_EQ(after["phase"], "specify");
  EXPECT_EQ(after["nodes"][1]["id"], m);
  EXPECT_EQ(after["nodes"][1]["status"], "pending");
  EXPECT_EQ(json(call("PUT", "/api/execution-plans/_/nodes/none", nlohmann::json::object()))["data"], nullptr);
  // Creating a node does look at the plan segment, since the new row has to belong to a plan.
  EXPECT_EQ(call("POST", "/api/execution-plans/no-plan/nodes", nlohmann::json{{"title", "x"}}).status, 400u);

  ASSERT_EQ(edge(p, n, m).status, 200u);
  // Data is the number of rows deleted. The edge n→m goes with its node, though the count stays 1
  // and does not include it.
  EXPECT_EQ(json(call("DELETE", "/api/execution-plans/_/nodes/" + n))["data"], 1);
  EXPECT_TRUE(full(p)["edges"].empty());
  EXPECT_EQ(json(call("DELETE", "/api/execution-plans/" + p))["data"], 1);
  // Deleting again is no error; it reports 0 rows.
  EXPECT_EQ(json(call("DELETE", "/api/execution-plans/" + p))["data"], 0);
  // Node m was still in the plan, so an empty table shows that deleting the plan took its nodes
  // along.
  EXPECT_EQ(count("SELECT count(*) FROM plan_nodes"), 0);
}

TEST_F(ExecutionPlanRoutes, AnEdgeThatWouldCloseACycleIsRefusedAndOtherPlansEdgesAreNotFollowed) {
  const std::string p = plan();
  const std::string a = node(p, "A"), b = node(p, "B"), c = node(p, "C");
  ASSERT_EQ(edge(p, a, b).status, 200u);
  ASSERT_EQ(edge(p, b, c).status, 200u);
  // With a→b and b→c stored, c→a is refused because the search from a passes b and reaches c; b→a
  // is found one step earlier, and a→a at the start, where both ends are the same node.
  for (const auto& [from, to] : {std::pair{c, a}, {a, a}, {b, a}}) {
    auto refused = edge(p, from, to);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(json(refused)["message"], "Adding this edge would create a cycle");
  }
  // A repeated pair is a conflict, not a cycle: the search from b reaches only c, so the edge
  // passes that check and is refused as a duplicate with 409.
  EXPECT_EQ(edge(p, a, b).status, 409u);  // the pair again
  const std::string q = plan();
  // Were p's edges followed, the search from b would reach c over b→c and refuse this one. Plan q
  // has no edges yet, so it is stored, even though both nodes belong to p.
  ASSERT_EQ(edge(q, c, b).status, 200u) << "the reverse of b→c, kept under another plan";
  // A shortcut beside a→b→c is no cycle, as nothing in p leads on from c.
  auto stored = edge(p, a, c);
  ASSERT_EQ(stored.status, 200u) << stored.body;
  EXPECT_EQ(json(stored)["data"]["dependency_type"], "blocks");
  EXPECT_EQ(json(stored)["data"]["plan_id"], p);
  // The edge stored under q is not among them: a→b, b→c and a→c make three.
  EXPECT_EQ(full(p)["edges"].size(), 3u);
  const std::string eid = full(p)["edges"][0]["id"];
  // Like nodes, edges are deleted by their own id, whatever the plan segment says.
  EXPECT_EQ(json(call("DELETE", "/api/execution-plans/_/edges/" + eid))["data"], 1);
  EXPECT_EQ(json(call("DELETE", "/api/execution-plans/_/edges/" + eid))["data"], 0);
}

// What the tables' CHECKs and keys would refuse is refused first, naming it.
TEST_F(ExecutionPlanRoutes, ClientMistakesAreRefusedBeforeTheDatabase) {
  const std::string p = plan();
  const std::string n = node(p, "n");
  const std::string base = "/api/execution-plans/" + p;
  // Each row has one mistake that decides the message. The edge n→n under an unknown plan would
  // also be a cycle, yet the missing plan is what gets reported, so the plan is looked up first.
  const struct {
    std::string method, target;
    nlohmann::json body;
    unsigned status;
    std::string message;
  } cases[] = {
      {"POST", "/api/execution-plans", {{"project_id", "p"}, {"title", "t"}, {"run_mode", "solo"}}, 400,
       "Invalid `run_mode` \"solo\": expected one of collaborative, autonomous"},
      {"POST", "/api/execution-plans", {{"project_id", "p"}, {"title", "t"}, {"project_type", "x"}}, 400,
       "Invalid `project_type` \"x\": expected one of general, coding"},
      {"POST", "/api/execution-plans", {{"project_id", "p"}, {"title", "t"}, {"phase", "x"}}, 400,
       "Invalid `phase` \"x\": expected one of specify, plan, tasks, confirmed, executing, completed, cancelled"},
      {"POST", "/api/execution-plans", {{"project_id", "p"}, {"title", "t"}, {"trigger_type", "x"}}, 400,
       "Invalid `trigger_type` \"x\": expected one of user, cron, event, github, sdd_approval"},
      {"PUT", base, {{"run_mode", "x"}}, 400, "Invalid `run_mode` \"x\": expected one of collaborative, autonomous"},
      {"PUT", base, {{"phase", "x"}}, 400,
       "Invalid `phase` \"x\": expected one of specify, plan, tasks, confirmed, executing, completed, cancelled"},
      {"POST", base + "/nodes", {{"title", "t"}, {"status", "done"}}, 400,
       "Invalid `status` \"done\": expected one of pending, in_progress, completed, skipped, failed"},
      {"POST", base + "/nodes", {{"title", "t"}, {"node_type", "x"}}, 400,
       "Invalid `node_type` \"x\": expected one of spec, group, task, milestone"},
      {"POST", base + "/nodes", {{"title", "t"}, {"parent_id", "nope"}}, 400, "Parent node not found"},
      {"POST", "/api/execution-plans/nope/nodes", {{"title", "t"}}, 400, "Execution plan not found"},
      {"PUT", base + "/nodes/" + n, {{"status", "done"}}, 400,
       "Invalid `status` \"done\": expected one of pending, in_progress, completed, skipped, failed"},
      {"PUT", base + "/nodes/" + n, {{"node_type", "x"}}, 400,
       "Invalid `node_type` \"x\": expected one of spec, group, task, milestone"},
      {"POST", base + "/edges", {{"from_node_id", n}, {"to_node_id", "nope"}}, 400, "Plan node not found"},
      {"POST", base + "/edges", {{"from_node_id", "nope"}, {"to_node_id", n}}, 400, "Plan node not found"},
      {"POST", "/api/execution-plans/nope/edges", {{"from_node_id", n}, {"to_node_id", n}}, 400,
       "Execution plan not found"},
      {"POST", base + "/edges", {{"from_node_id", n}, {"to_node_id", node(p, "m")}, {"dependency_type", "x"}}, 400,
       "Invalid `dependency_type` \"x\": expected one of blocks, requires, related"},
  };
  // The table is complete before the first request goes out, so the node m made inside its last
  // row exists for every case.
  for (const auto& c : cases) {
    auto r = call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << r.body;
    EXPECT_EQ(json(r)["message"], c.message) << c.body;
  }
  // Only the setup's rows remain: the plan p, the node n, and the node m that the last row creates
  // while the table is built.
  EXPECT_EQ(count("SELECT count(*) FROM execution_plans"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM plan_nodes"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM plan_edges"), 0);
  // The refused updates left the plan as it was, with the run mode it was given by default.
  EXPECT_EQ(full(p)["run_mode"], "collaborative");
}

// Calls the search without a database, on a graph that already holds the loop b→c→b, so b comes up
// a second time on the way.
TEST(ExecutionPlanCycle, TheSearchFollowsEdgesOnwardsAndStopsAtRepeats) {
  auto e = [](std::string from, std::string to) {
    db::models::PlanEdge edge;
    edge.from_node_id = std::move(from);
    edge.to_node_id = std::move(to);
    return edge;
  };
  const std::vector<db::models::PlanEdge> edges{e("a", "b"), e("b", "c"), e("c", "b"), e("b", "d")};
  // Asks about a new edge d→a: the search starts at a, goes to b, then to c and d, and finds d.
  EXPECT_TRUE(execution_plans::closes_plan_cycle(edges, "d", "a"));
  // Asks about a→d: no edge leaves d, so the search ends there without meeting a.
  EXPECT_FALSE(execution_plans::closes_plan_cycle(edges, "a", "d"));
  // A self-edge counts as a cycle even with no edges at all, because the start is itself compared
  // with the node sought.
  EXPECT_TRUE(execution_plans::closes_plan_cycle({}, "x", "x"));
}

TEST_F(ExecutionPlanRoutes, TheDiagramIsDrawnFreshInTheFormAskedAndTheCacheIsKept) {
  // The parentheses matter: Mermaid uses them to shape the root node, so they may not appear raw
  // in the title.
  const std::string p = plan("p", "Fix (urgent)");
  node(p, "n", {{"node_type", "task"}});
  // A marker in the cache column shows both halves of the rule: no drawing returns X, and none
  // overwrites it.
  ASSERT_EQ(call("PUT", "/api/execution-plans/" + p, nlohmann::json{{"mermaid_cache", "X"}}).status, 200u);
  auto text = [&](const std::string& query) {
    return json(call("GET", "/api/execution-plans/" + p + "/mermaid" + query))["data"].get<std::string>();
  };
  // The root keeps its own double parentheses, while those of the title become the entities &#40;
  // and &#41;.
  const std::string mindmap = "mindmap\n  root((Fix &#40;urgent&#41;))\n    \U0001F4CB n";
  EXPECT_EQ(text(""), mindmap);
  EXPECT_EQ(text("?format=mindmap"), mindmap);
  // The format is matched with its case, so "Flowchart" falls back to the mind map like any other
  // unknown word.
  EXPECT_EQ(text("?format=Flowchart"), mindmap);
  EXPECT_TRUE(text("?format=flowchart").starts_with("flowchart TD\n  ")) << text("?format=flowchart");
  EXPECT_EQ(full(p)["mermaid_cache"], "X");
}

// Adds the import call and a check over the tables an import writes to; used after a refusal, it
// needs a test that has made no plan of its own.
class SddImportRoutes : public ExecutionPlanRoutes {
 protected:
  test::HttpReply import(const nlohmann::json& tree) {
    return call("POST", "/api/execution-plans/from-sdd-tree", nlohmann::json{{"project_id", "p"}, {"tree_json", tree}});
  }
  // Nothing of any import is stored.
  void expect_nothing_stored() {
    EXPECT_EQ(count("SELECT count(*) FROM execution_plans"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM plan_nodes"), 0);
    // Counted by handler kind because the table also holds seeded jobs, so it is not empty to
    // begin with.
    EXPECT_EQ(count("SELECT count(*) FROM cron_jobs WHERE handler_kind = 'plan_scheduler'"), 0);
  }
};

TEST_F(SddImportRoutes, ATreeBecomesAnExecutingPlanInPreOrderWithItsJob) {
  // Each default has a node that leaves the field out and one that sets it. D also names A as its
  // parent while standing at the top level, so the two sources of parentage disagree.
  const nlohmann::json tree{
      {"title", "T \"q\""},
      {"constitution", {"Principle 1", "Say \"no\""}},
      {"nodes",
       {{{"id", "A"},
         {"title", "A"},
         {"children",
          {{{"id", "B"}, {"title", "B"}, {"sdd_phase", "tasks"}}, {{"id", "C"}, {"title", "C"}, {"sort_order", 9}}}}},
        {{"id", "D"}, {"title", "D"}, {"parent_id", "A"}, {"node_type", "milestone"}, {"priority", 2}}}},
      {"edges", {{{"from", "B"}, {"to", "D"}}, {{"from", "D"}, {"to", "B"}, {"type", "related"}}}}};
  auto r = import(tree);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto plan = json(r)["data"];
  EXPECT_EQ(plan["phase"], "executing");
  EXPECT_EQ(plan["trigger_type"], "sdd_approval");
  // The principles are stored as the text of a JSON array, with inner quotes escaped.
  EXPECT_EQ(plan["constitution_json"], R"(["Principle 1","Say \"no\""])");
  const auto& nodes = plan["nodes"];
  ASSERT_EQ(nodes.size(), 4u);
  std::vector<std::string> titles;
  for (const auto& n : nodes) titles.push_back(n["title"]);
  // A parent comes before its children and siblings keep their order, so B and C stand between A
  // and D.
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(nodes[0]["sort_order"], 0);
  EXPECT_EQ(nodes[1]["sort_order"], 1);
  // C brings its own sort_order of 9. The others take their place in the walk, and D still gets 3,
  // so an explicit value does not shift the count. C also stays ahead of D in the reply despite
  // its larger number.
  EXPECT_EQ(nodes[2]["sort_order"], 9);
  EXPECT_EQ(nodes[3]["sort_order"], 3);
  EXPECT_EQ(nodes[0]["parent_id"], nullptr);
  // Parents and edge ends are compared with the ids in the reply, not with the letters the tree
  // used.
  EXPECT_EQ(nodes[1]["parent_id"], nodes[0]["id"]);
  EXPECT_EQ(nodes[2]["parent_id"], nodes[0]["id"]);
  EXPECT_EQ(nodes[3]["parent_id"], nullptr) << "the nesting gives the parents";
  EXPECT_EQ(nodes[0]["node_type"], "task");
  EXPECT_EQ(nodes[3]["node_type"], "milestone");
  EXPECT_EQ(nodes[3]["priority"], 2);
  // Without an sdd_phase a node counts as created in plan; B names tasks and keeps it.
  EXPECT_EQ(nodes[0]["created_in_phase"], "plan");
  EXPECT_EQ(nodes[1]["created_in_phase"], "tasks");
  for (const auto& n : nodes) EXPECT_EQ(n["status"], "pending");
  ASSERT_EQ(plan["edges"].size(), 2u);
  EXPECT_EQ(plan["edges"][0]["dependency_type"], "blocks");
  EXPECT_EQ(plan["edges"][0]["from_node_id"], nodes[1]["id"]);
  // The two edges run both ways between B and D, and the import stores the pair as given.
  EXPECT_EQ(plan["edges"][1]["dependency_type"], "related");

  const std::string id = plan["id"];
  // The tuple's types follow the order of the selected columns; next_run_at comes last and is
  // optional, as it can be null.
  auto job = db::fetch_one<std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                                      std::int64_t, bool, std::optional<std::string>>>(
      state_->db.pool(),
      "SELECT name, description, handler_kind, payload_json, schedule_kind, schedule_value, max_retries, enabled,"
      " next_run_at FROM cron_jobs WHERE handler_kind = 'plan_scheduler'");
  ASSERT_TRUE(job) << job.error().message();
  const auto& [name, description, kind, payload, schedule_kind, schedule_value, retries, enabled, next] = *job;
  EXPECT_EQ(name, "plan-scheduler:" + id);
  EXPECT_EQ(description, "Scheduler for plan 'T \"q\"'");
  EXPECT_EQ(kind, "plan_scheduler");
  // The job carries nothing but the plan's id, which is also part of its name.
  EXPECT_EQ(payload, R"({"plan_id":")" + id + R"("})");
  EXPECT_EQ(schedule_kind, "every");
  EXPECT_EQ(schedule_value, "30");
  EXPECT_EQ(retries, 3);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(next.has_value());

  // A title alone is a full tree: the constitution becomes an empty array, not null, and the plan
  // has no nodes or edges.
  auto bare = import({{"title", "only"}});
  ASSERT_EQ(bare.status, 200u) << bare.body;
  EXPECT_EQ(json(bare)["data"]["constitution_json"], "[]");
  EXPECT_TRUE(json(bare)["data"]["nodes"].empty());
  EXPECT_TRUE(json(bare)["data"]["edges"].empty());
}

// The first two trees read well and fail only when rows are stored, one on a node type outside the
// allowed set, one on the same pair of nodes linked twice, even with different types; both give
// 500. The last two fail while ids are resolved and give 400 with the id named.
TEST_F(SddImportRoutes, AFailedImportLeavesNothingAndUnresolvedIdsAreRefusedFirst) {
  struct Case {
    nlohmann::json tree;
    unsigned status;
    std::string message;
  } cases[] = {
      {{{"title", "t"}, {"nodes", {{{"id", "n1"}, {"title", "x"}, {"node_type", "user_story"}}}}},
       500,
       "An internal error occurred. Please try again."},
      {{{"title", "t"},
        {"nodes", {{{"id", "n1"}, {"title", "x"}}, {{"id", "n2"}, {"title", "y"}}}},
        {"edges", {{{"from", "n1"}, {"to", "n2"}}, {{"from", "n1"}, {"to", "n2"}, {"type", "requires"}}}}},
       500,
       "An internal error occurred. Please try again."},
      {{{"title", "t"}, {"nodes", {{{"id", "n1"}, {"title", "x"}}}}, {"edges", {{{"from", "n1"}, {"to", "n9"}}}}},
       400,
       "An edge of the SDD tree names the id n9, which no node has"},
      {{{"title", "t"}, {"nodes", {{{"id", "n1"}, {"title", "x"}, {"children", {{{"id", "n1"}, {"title", "y"}}}}}}}},
       400,
       "Two nodes of the SDD tree have the id n1"},
  };
  for (const auto& c : cases) {
    auto r = import(c.tree);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(json(r)["message"], c.message);
    // Checked after each case, so a plan left behind by a failed import is pinned to the tree that
    // caused it.
    expect_nothing_stored();
  }
  // With no tree_json the body cannot be read as a request, which is 422 and not the 400 of a tree
  // with bad ids.
  EXPECT_EQ(call("POST", "/api/execution-plans/from-sdd-tree", nlohmann::json{{"project_id", "p"}}).status, 422u);
  expect_nothing_stored();
}

TEST_F(SddImportRoutes, ATreeNestedAsDeeplyAsTheReaderAllowsIsStoredAsAChain) {
  // The body, the tree and its node list take three levels, and each node two
  // (itself and its children), so 255 nodes reach the reader's 512.
  auto nested = [](int depth) {
    // Built from the inside out: the deepest node comes first and each turn wraps it in its
    // parent, ending with n0 at the top.
    nlohmann::json node{{"id", "n" + std::to_string(depth - 1)}, {"title", "t"}};
    // The one-element lists are spelled with json::array, since bare braces around a single json
    // value can be taken as a copy of it instead of a list.
    for (int i = depth - 2; i >= 0; --i)
      node =
          nlohmann::json{{"id", "n" + std::to_string(i)}, {"title", "t"}, {"children", nlohmann::json::array({node})}};
    return nlohmann::json{{"title", "deep"}, {"nodes", nlohmann::json::array({node})}};
  };
  // The innermost node has no children and takes one level, not two: 3 + 254 * 2 + 1 = 512.
  auto r = import(nested(255));
  ASSERT_EQ(r.status, 200u) << r.body.substr(0, 200);
  const auto nodes = json(r)["data"]["nodes"];
  ASSERT_EQ(nodes.size(), 255u);
  EXPECT_EQ(nodes[254]["parent_id"], nodes[253]["id"]);
  // The count goes on through all levels and does not start again under each parent.
  EXPECT_EQ(nodes[254]["sort_order"], 254);
  // One more node brings the body to 514 levels, past the limit, and the whole import is refused.
  EXPECT_EQ(import(nested(256)).status, 400u);
}

// Records each run of the plan scheduler's kind.
class RecordingPlanScheduler final : public services::cron::CronJobHandler {
 public:
  boost::asio::awaitable<services::cron::CronRunResult> handle(db::models::CronJob job) override {
    // The payload is written before the counter goes up, so a thread that sees the new count also
    // sees the payload; the other way round the test could read the string while it is being
    // written.
    payload = job.payload_json;
    runs.fetch_add(1);
    co_return services::cron::CronRunResult{services::cron::CronRunStatus::ok, "{}", std::nullopt};
  }
  std::string_view description() const override { return "recording"; }
  // Atomic because the test polls it while the cron loop runs the handler.
  std::atomic<int> runs{0};
  std::string payload;
};

// Shows that the import wakes a loop already asleep: the job must run soon after the reply, not
// whenever the loop would next have looked.
TEST_F(SddImportRoutes, TheJobRunsAtOnceOnARunningCronService) {
  sql("UPDATE cron_jobs SET enabled = 0");  // the seeded jobs stay out of this
  auto recording = std::make_shared<RecordingPlanScheduler>();
  // Registered before the service starts, so the handler is in place when the imported job comes
  // due.
  state_->cron->register_handler("plan_scheduler", recording);
  auto loop = state_->cron->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop sleeps with no job due
  auto r = import({{"title", "t"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto replied = std::chrono::steady_clock::now();
  // Polls every 5 ms and gives up one second after the reply, so a job that never runs fails the
  // count below instead of hanging the test.
  while (recording->runs.load() == 0 && std::chrono::steady_clock::now() - replied < std::chrono::seconds(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  loop.stop();
  // Exactly one run is expected: the immediate one, with no second run while the test was waiting.
  ASSERT_EQ(recording->runs.load(), 1);
  EXPECT_EQ(recording->payload, R"({"plan_id":")" + json(r)["data"]["id"].get<std::string>() + R"("})");
}

}  // namespace
}  // namespace zq::server::routes::testing
