/*
 * Serves execution plans over HTTP: the plans themselves, the nodes and edges of their graph,
 * import from a tree, and a diagram. A handler reads the path, query or body, refuses values
 * outside the fixed lists, does its database work inside one blocking step, and turns the outcome
 * into a response. Database failures travel as the error side of std::expected, while expected
 * refusals such as a missing part or a cycle travel as values, so the two get different answers.
 * Importing a tree and adding an edge each use one transaction. An import also stores a cron job
 * for the plan and wakes the cron service after the commit.
 */
#include "server/routes/execution_plans.h"

#include <deque>
#include <map>
#include <set>
#include <variant>

#include "db/models/cron_job.h"
#include "db/transaction.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/choice_input.h"
#include "server/routes/handler.h"
#include "services/assistant/execution_plans/mermaid.h"
#include "services/assistant/execution_plans/plan_scheduler.h"
#include "services/assistant/execution_plans/sdd_import.h"
#include "services/planning/cron/cron_service.h"
#include "utils/values/time.h"

namespace zq::server::routes::execution_plans {

using boost::asio::awaitable;
using db::models::ExecutionPlan;
using db::models::PlanEdge;
using db::models::PlanNode;

namespace {

// Plan, node and edge ids are text keys, taken as given.
std::string plan_path_param(const http::Request& req, std::string_view name) {
  // The format is not checked, so in get_plan a malformed id ends as "Execution plan not found",
  // just like an unknown one.
  return std::string(req.param(name).value_or(""));
}

// Answered as a 400, in line with the missing node and parent below.
ApiError plan_not_found() { return ApiError::bad_request("Execution plan not found"); }

// The values the tables' CHECKs admit.
constexpr std::string_view kPlanPhases[] = {"specify", "plan", "tasks", "confirmed", "executing", "completed", "cancelled"};
constexpr std::string_view kPlanProjectTypes[] = {"general", "coding"};
constexpr std::string_view kPlanRunModes[] = {"collaborative", "autonomous"};
// store_sdd_plan writes "sdd_approval", "executing", "coding" and "collaborative" directly,
// without the check the handlers make, so those values must stay in these lists and in the tables'
// constraints.
constexpr std::string_view kPlanTriggerTypes[] = {"user", "cron", "event", "github", "sdd_approval"};
constexpr std::string_view kNodeTypes[] = {"spec", "group", "task", "milestone"};
constexpr std::string_view kNodeStatuses[] = {"pending", "in_progress", "completed", "skipped", "failed"};
constexpr std::string_view kEdgeTypes[] = {"blocks", "requires", "related"};

// What a node or an edge names that is not there, checked before the insert.
// A node is found in any plan: an edge may join nodes of other plans.
enum class PlanPartMissing { none, plan, node, parent };

// Looks up the plan first, then the nodes in the order given, then the parent, and stops at the
// first one missing. With both the plan and a node absent, the answer is therefore about the plan.
// A database failure comes back as the error, apart from a missing part. The executor may be the
// pool or an open transaction, and create_edge passes its transaction so that the check and the
// insert see the same state.
std::expected<PlanPartMissing, db::DbError> plan_part_missing(db::Executor ex, const std::string& plan_id,
                                                              std::initializer_list<const std::string*> nodes,
                                                              const std::optional<std::string>& parent = std::nullopt) {
  auto plan = ExecutionPlan::find_by_id(ex, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (!*plan) return PlanPartMissing::plan;
  // The list holds pointers to the caller's strings, which must outlive this call; nothing is
  // copied.
  for (const std::string* node : nodes) {
    auto found = PlanNode::find_by_id(ex, *node);
    if (!found) return std::unexpected(found.error());
    if (!*found) return PlanPartMissing::node;
  }
  // No parent means a node at the top level, so there is nothing to look up.
  if (parent) {
    auto found = PlanNode::find_by_id(ex, *parent);
    if (!found) return std::unexpected(found.error());
    if (!*found) return PlanPartMissing::parent;
  }
  return PlanPartMissing::none;
}

// Empty for none, which means carry on. The callers dereference the result directly, which is
// valid because they have already ruled none out.
std::optional<http::Response> plan_part_answer(PlanPartMissing missing) {
  switch (missing) {
    case PlanPartMissing::none: return std::nullopt;
    case PlanPartMissing::plan: return plan_not_found().into_response();
    case PlanPartMissing::node: return ApiError::bad_request("Plan node not found").into_response();
    case PlanPartMissing::parent: return ApiError::bad_request("Parent node not found").into_response();
  }
  return std::nullopt;
}

// The plan with its nodes and edges, read apart; none when there is no plan.
std::expected<std::optional<FullPlan>, db::DbError> read_full_plan(const db::Pool& pool, const std::string& id) {
  auto plan = ExecutionPlan::find_by_id(pool, id);
  if (!plan) return std::unexpected(plan.error());
  // Keeps an absent plan apart from a plan without nodes: the first gives an empty optional, the
  // second a FullPlan with empty vectors.
  if (!*plan) return std::optional<FullPlan>();
  auto nodes = PlanNode::find_by_plan(pool, id);
  if (!nodes) return std::unexpected(nodes.error());
  auto edges = PlanEdge::find_by_plan(pool, id);
  if (!edges) return std::unexpected(edges.error());
  return FullPlan{std::move(**plan), std::move(*nodes), std::move(*edges)};
}

awaitable<http::Response> list_plans(const AppState& state, http::Request& req) {
  auto q = http::query<ListPlansQuery>(req);
  if (!q) co_return std::move(q.error());
  // The lambda borrows q and state from this coroutine. That holds because the operation is
  // awaited before the coroutine returns, and the same pattern is used by the handlers below.
  auto op = blocking([&] {
    return q->project_id ? ExecutionPlan::find_by_project(state.db.pool(), *q->project_id)
                         : ExecutionPlan::find_all(state.db.pool());
  });
  auto plans = co_await std::move(op);
  if (!plans) co_return ApiError(plans.error()).into_response();
  co_return ok(std::move(*plans));
}

awaitable<http::Response> create_plan(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreateExecutionPlan>(req);
  if (!body) co_return std::move(body.error());
  // Checked ahead of the insert so that the caller hears which field has a bad value, instead of
  // getting a failed table constraint as a database error.
  if (auto refusal = refuse_unknown_choice({{"phase", body->phase, kPlanPhases},
                                            {"project_type", body->project_type, kPlanProjectTypes},
                                            {"run_mode", body->run_mode, kPlanRunModes},
                                            {"trigger_type", body->trigger_type, kPlanTriggerTypes}}))
    co_return std::move(*refusal);
  auto op = blocking([&] { return ExecutionPlan::create(state.db.pool(), *body); });
  auto plan = co_await std::move(op);
  if (!plan) co_return ApiError(plan.error()).into_response();
  co_return ok(std::move(*plan));
}

// The plan, its nodes, its edges and its scheduler job in one transaction, so
// a failure leaves nothing and a repeat does not find half a plan.
std::expected<FullPlan, db::DbError> store_sdd_plan(const db::Pool& pool, const CreateFromSddTreeRequest& body,
                                                    services::execution_plans::FlatSddTree flat) {
  // Each early return below leaves this transaction uncommitted, which is what undoes the rows
  // written so far. All the inserts must go through it and not through the pool.
  auto tx = db::Transaction::begin(pool);
  if (!tx) return std::unexpected(tx.error());
  db::models::CreateExecutionPlan form;
  form.project_id = body.project_id;
  form.title = body.tree_json.title;
  form.description = body.tree_json.description;
  // An imported tree starts out in the executing phase, without passing through the earlier ones.
  form.phase = "executing";
  form.project_type = "coding";
  form.run_mode = "collaborative";
  form.constitution_json = services::execution_plans::sdd_constitution_json(body.tree_json.constitution);
  form.trigger_type = "sdd_approval";
  auto plan = ExecutionPlan::create(*tx, form);
  if (!plan) return std::unexpected(plan.error());

  FullPlan full{std::move(*plan), {}, {}};
  // Row ids are known only once a node is stored, while parents and edges are named by tree id.
  // For a node "a" with a child "b", storing "a" records its row id, and "b" then gets that id as
  // its parent_id.
  std::map<std::string, std::string, std::less<>> rows;  // tree id → row id
  for (auto& node : flat.nodes) {
    node.form.plan_id = full.plan.id;
    if (node.parent_tree_id) node.form.parent_id = rows.at(*node.parent_tree_id);  // pre-order: made already
    auto created = PlanNode::create_in_transaction(*tx, node.form);
    if (!created) return std::unexpected(created.error());
    // Must come before the move on the next line, which empties created. With a repeated tree id,
    // emplace would keep the first row and later references would go to it.
    rows.emplace(node.tree_id, created->id);
    full.nodes.push_back(std::move(*created));
  }
  // Edges wait until all the nodes are stored, as an edge may point to a node that comes later in
  // the tree. The lookups throw on an unknown tree id, so they rely on create_from_sdd_tree having
  // checked the ids first.
  for (auto& edge : flat.edges) {
    edge.form.plan_id = full.plan.id;
    edge.form.from_node_id = rows.at(edge.from_tree_id);
    edge.form.to_node_id = rows.at(edge.to_tree_id);
    auto created = PlanEdge::create_in_transaction(*tx, edge.form);
    if (!created) return std::unexpected(created.error());
    full.edges.push_back(std::move(*created));
  }

  db::models::CreateCronJob job;
  job.name = "plan-scheduler:" + full.plan.id;
  job.description = "Scheduler for plan '" + full.plan.title + "'";
  job.schedule_kind = "every";
  // Seconds, written as text because a schedule value is a string for all kinds.
  job.schedule_value = "30";
  job.handler_kind = "plan_scheduler";
  // The payload carries the plan's id, which ties the job to this one plan. The job is stored in
  // the same transaction because that id exists only from here on.
  job.payload_json = utils::json::to_json(services::execution_plans::PlanSchedulerPayload{full.plan.id});
  job.enabled = true;
  job.max_retries = 3;
  // Set explicitly, because a job created without a next run time has none.
  job.next_run_at = utils::format_rfc3339_offset(utils::now_utc());  // due at once
  auto stored_job = db::models::CronJob::create(*tx, job);
  if (!stored_job) return std::unexpected(stored_job.error());
  // The plan is returned only after a successful commit, so the caller does not get ids of rows
  // that were rolled back.
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return full;
}

awaitable<http::Response> create_from_sdd_tree(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateFromSddTreeRequest>(req);
  if (!body) co_return std::move(body.error());
  auto flat = services::execution_plans::flatten_sdd_tree(body->tree_json, "");
  // Runs before any transaction is opened, so a tree with bad ids costs no database work and is
  // refused with the reason.
  if (auto bad = services::execution_plans::sdd_tree_id_error(flat))
    co_return ApiError::bad_request(*bad).into_response();
  // Gives the flattened tree away, so flat must not be used after this step.
  auto op = blocking([&] { return store_sdd_plan(state.db.pool(), *body, std::move(flat)); });
  auto full = co_await std::move(op);
  if (!full) co_return ApiError(full.error()).into_response();
  // Comes after the commit, since a scheduler woken earlier would not see the new job yet. A
  // deployment without a cron service still stores the plan and the job.
  if (state.cron) state.cron->wake();
  co_return ok(std::move(*full));
}

awaitable<http::Response> get_plan(const AppState& state, http::Request& req) {
  const std::string id = plan_path_param(req, "id");
  auto op = blocking([&] { return read_full_plan(state.db.pool(), id); });
  auto full = co_await std::move(op);
  if (!full) co_return ApiError(full.error()).into_response();
  // Two layers to unwrap: the outer one is a database failure, the inner one a plan that does not
  // exist.
  if (!*full) co_return plan_not_found().into_response();
  co_return ok(std::move(**full));
}

awaitable<http::Response> update_plan(const AppState& state, http::Request& req) {
  const std::string id = plan_path_param(req, "id");
  auto body = http::json_body<db::models::UpdateExecutionPlan>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_unknown_choice(
          {{"phase", body->phase, kPlanPhases}, {"run_mode", body->run_mode, kPlanRunModes}}))
    co_return std::move(*refusal);
  auto op = blocking([&] { return ExecutionPlan::update(state.db.pool(), id, *body); });
  auto plan = co_await std::move(op);
  if (!plan) co_return ApiError(plan.error()).into_response();
  co_return ok(std::move(*plan));
}

awaitable<http::Response> delete_plan(const AppState& state, http::Request& req) {
  const std::string id = plan_path_param(req, "id");
  auto op = blocking([&] { return ExecutionPlan::delete_(state.db.pool(), id); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

// Any phase the table admits; nothing is started or stopped here.
awaitable<http::Response> advance_phase(const AppState& state, http::Request& req) {
  const std::string id = plan_path_param(req, "id");
  auto body = http::json_body<AdvancePhasePayload>(req);
  if (!body) co_return std::move(body.error());
  // Only the phase is filled in and the rest of the form stays at its defaults, so this is the
  // same update as in update_plan, narrowed to one field.
  db::models::UpdateExecutionPlan update;
  update.phase = std::move(body->phase);
  if (auto refusal = refuse_unknown_choice({{"phase", update.phase, kPlanPhases}})) co_return std::move(*refusal);
  auto op = blocking([&] { return ExecutionPlan::update(state.db.pool(), id, update); });
  auto plan = co_await std::move(op);
  if (!plan) co_return ApiError(plan.error()).into_response();
  co_return ok(std::move(*plan));
}

awaitable<http::Response> create_node(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreatePlanNode>(req);
  if (!body) co_return std::move(body.error());
  // The id in the path wins over a plan_id sent in the body, so a node goes into the plan that was
  // addressed.
  body->plan_id = plan_path_param(req, "id");
  if (auto refusal = refuse_unknown_choice({{"node_type", body->node_type, kNodeTypes},
                                            {"status", body->status, kNodeStatuses},
                                            {"created_in_phase", body->created_in_phase, kPlanPhases}}))
    co_return std::move(*refusal);
  // Three outcomes share one return type: a database failure as the error, a missing part as the
  // first alternative, and the stored node as the second. The type is spelled out because the
  // returns differ and could not be deduced.
  auto op = blocking([&]() -> std::expected<std::variant<PlanPartMissing, PlanNode>, db::DbError> {
    auto missing = plan_part_missing(state.db.pool(), body->plan_id, {}, body->parent_id);
    if (!missing) return std::unexpected(missing.error());
    if (*missing != PlanPartMissing::none) return *missing;
    auto node = PlanNode::create(state.db.pool(), *body);
    if (!node) return std::unexpected(node.error());
    return std::move(*node);
  });
  auto node = co_await std::move(op);
  if (!node) co_return ApiError(node.error()).into_response();
  // The lambda returns this alternative only when something is missing, so the answer is never
  // empty here.
  if (auto* missing = std::get_if<PlanPartMissing>(&*node)) co_return std::move(*plan_part_answer(*missing));
  co_return ok(std::get<PlanNode>(std::move(*node)));
}

awaitable<http::Response> update_node(const AppState& state, http::Request& req) {
  const std::string nid = plan_path_param(req, "nid");
  auto body = http::json_body<db::models::UpdatePlanNode>(req);
  if (!body) co_return std::move(body.error());
  if (auto refusal = refuse_unknown_choice(
          {{"node_type", body->node_type, kNodeTypes}, {"status", body->status, kNodeStatuses}}))
    co_return std::move(*refusal);
  auto op = blocking([&] { return PlanNode::update(state.db.pool(), nid, *body); });
  auto node = co_await std::move(op);
  if (!node) co_return ApiError(node.error()).into_response();
  co_return ok(std::move(*node));
}

awaitable<http::Response> delete_node(const AppState& state, http::Request& req) {
  const std::string nid = plan_path_param(req, "nid");
  auto op = blocking([&] { return PlanNode::delete_(state.db.pool(), nid); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

// The edge read, the check and the insert hold one write transaction, so two
// requests cannot each pass the check and together close a cycle.
awaitable<http::Response> create_edge(const AppState& state, http::Request& req) {
  auto body = http::json_body<db::models::CreatePlanEdge>(req);
  if (!body) co_return std::move(body.error());
  // As for nodes, the path decides the plan, and the edges compared below are read from that same
  // plan.
  body->plan_id = plan_path_param(req, "id");
  if (auto refusal = refuse_unknown_choice({{"dependency_type", body->dependency_type, kEdgeTypes}}))
    co_return std::move(*refusal);
  // Nothing stored: a missing part, a cycle, or the edge already there.
  enum class NoEdge { cycle, duplicate };
  using Outcome = std::variant<PlanPartMissing, NoEdge, PlanEdge>;
  auto op = blocking([&]() -> std::expected<Outcome, db::DbError> {
    // The checks below return without a commit, so a refusal writes nothing.
    auto tx = db::Transaction::begin(state.db.pool());
    if (!tx) return std::unexpected(tx.error());
    auto missing = plan_part_missing(*tx, body->plan_id, {&body->from_node_id, &body->to_node_id});
    if (!missing) return std::unexpected(missing.error());
    if (*missing != PlanPartMissing::none) return *missing;
    auto edges = PlanEdge::find_by_plan(*tx, body->plan_id);
    if (!edges) return std::unexpected(edges.error());
    // Two edges count as the same when both ends and the direction match; the dependency type is
    // not compared. With a "blocks" edge from a to b stored, a "related" edge from a to b is a
    // duplicate, while one from b to a goes on to the cycle check.
    for (const auto& e : *edges)
      if (e.from_node_id == body->from_node_id && e.to_node_id == body->to_node_id) return NoEdge::duplicate;
    if (closes_plan_cycle(*edges, body->from_node_id, body->to_node_id)) return NoEdge::cycle;
    auto edge = PlanEdge::create(*tx, *body);
    if (!edge) return std::unexpected(edge.error());
    // An edge whose commit failed must not be reported as created, so the commit is checked before
    // the edge is returned.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return std::move(*edge);
  });
  auto edge = co_await std::move(op);
  if (!edge) co_return ApiError(edge.error()).into_response();
  if (auto* missing = std::get_if<PlanPartMissing>(&*edge)) co_return std::move(*plan_part_answer(*missing));
  // The caller can tell the two apart by status: a cycle is a 400, an edge already there is a
  // conflict.
  if (auto* none = std::get_if<NoEdge>(&*edge))
    co_return (*none == NoEdge::cycle ? ApiError::bad_request("Adding this edge would create a cycle")
                                      : ApiError::conflict("This edge already exists"))
        .into_response();
  co_return ok(std::get<PlanEdge>(std::move(*edge)));
}

awaitable<http::Response> delete_edge(const AppState& state, http::Request& req) {
  const std::string eid = plan_path_param(req, "eid");
  auto op = blocking([&] { return PlanEdge::delete_(state.db.pool(), eid); });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  co_return ok(*deleted);
}

// Drawn fresh every time; the plan's stored cache is neither read nor written.
awaitable<http::Response> get_mermaid(const AppState& state, http::Request& req) {
  const std::string id = plan_path_param(req, "id");
  auto q = http::query<MermaidQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&] { return read_full_plan(state.db.pool(), id); });
  auto full = co_await std::move(op);
  if (!full) co_return ApiError(full.error()).into_response();
  if (!*full) co_return plan_not_found().into_response();
  // Refers into full, which lives in this coroutine until the response is built.
  const FullPlan& p = **full;
  // Any format other than exactly "flowchart" gives the mindmap. The mindmap is drawn from the
  // title and the nodes and does not use the edges.
  co_return ok(q->format == "flowchart" ? services::execution_plans::generate_flowchart(p.nodes, p.edges)
                                        : services::execution_plans::generate_mindmap(p.plan.title, p.nodes));
}

}  // namespace

// Tells whether an edge between the two nodes would close a loop, by walking the existing edges
// forward from its target and looking for its source. With a to b and b to c stored, adding c to a
// starts at a, passes b and reaches c, so the answer is true. Adding a to c starts at c, which has
// no outgoing edge, so the answer is false. The new edge itself must not be in the list yet.
bool closes_plan_cycle(const std::vector<PlanEdge>& edges, std::string_view from, std::string_view to) {
  // Holds views into the arguments and the edges' own strings, so nothing is copied and the edges
  // must not change during the walk.
  std::deque<std::string_view> queue{to};
  std::set<std::string_view> visited;
  while (!queue.empty()) {
    const std::string_view x = queue.front();
    queue.pop_front();
    // Tested before anything is expanded, so an edge from a node to itself is found as a cycle on
    // the first step, even with no edges stored.
    if (x == from) return true;
    // Ends the walk even if the stored edges already contain a loop, and keeps a node reached by
    // several paths from being expanded again.
    if (!visited.insert(x).second) continue;
    // Scans the whole edge list once for each node reached, so the cost grows with the nodes
    // reached times the edges.
    for (const auto& e : edges)
      if (e.from_node_id == x) queue.push_back(e.to_node_id);
  }
  return false;
}

http::Router router(const AppState& state) {
  // Paths here are relative and gain their prefix from the nesting below. The names in braces must
  // match those the handlers read: id, nid and eid.
  http::Router plans;
  plans.get("/", bind<list_plans>(state))
      .post("/", bind<create_plan>(state))
      .post("/from-sdd-tree", bind<create_from_sdd_tree>(state))
      .get("/{id}", bind<get_plan>(state))
      .put("/{id}", bind<update_plan>(state))
      .del("/{id}", bind<delete_plan>(state))
      .post("/{id}/advance", bind<advance_phase>(state))
      .post("/{id}/nodes", bind<create_node>(state))
      .put("/{id}/nodes/{nid}", bind<update_node>(state))
      .del("/{id}/nodes/{nid}", bind<delete_node>(state))
      .post("/{id}/edges", bind<create_edge>(state))
      .del("/{id}/edges/{eid}", bind<delete_edge>(state))
      .get("/{id}/mermaid", bind<get_mermaid>(state));
  http::Router r;
  r.nest("/execution-plans", std::move(plans));
  return r;
}

}  // namespace zq::server::routes::execution_plans
