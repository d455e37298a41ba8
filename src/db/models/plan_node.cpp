/*
 * Stores, lists, changes and deletes the nodes of a plan. Both creating methods pass through one
 * helper that applies the defaults, then run the same INSERT, either on any Executor or in the
 * caller's transaction. update reads the stored node, merges the given values into it and writes
 * the result back, all in a transaction of its own.
 */
#include "db/models/plan_node.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

#define PLAN_NODE_COLUMNS                                                                                   \
  "id, plan_id, parent_id, title, description, node_type, status, created_in_phase, priority,"              \
  " estimated_minutes, assigned_assistant_id, assigned_skill_id, task_id, sort_order, needs_clarification," \
  " clarification_note, created_at, updated_at"

// The column list, the fifteen placeholders and the arguments in with_plan_node_values must stay
// in the same order, because values bind by position. The id and both times are left to the table.
#define PLAN_NODE_INSERT                                                                                 \
  "INSERT INTO plan_nodes (plan_id, parent_id, title, description, node_type, status, created_in_phase," \
  " priority, estimated_minutes, assigned_assistant_id, assigned_skill_id, task_id, sort_order,"         \
  " needs_clarification, clarification_note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"

namespace {

// The insert's fifteen values in column order, defaults applied.
template <class F>
auto with_plan_node_values(const CreatePlanNode& d, F&& f) {
  return f(d.plan_id, d.parent_id, d.title, d.description.value_or(""), d.node_type.value_or("spec"),
           d.status.value_or("pending"), d.created_in_phase.value_or("specify"), d.priority.value_or(0),
           d.estimated_minutes, d.assigned_assistant_id, d.assigned_skill_id, d.task_id, d.sort_order.value_or(0),
           d.needs_clarification.value_or(false), d.clarification_note);
}

}  // namespace

std::expected<PlanNode, DbError> PlanNode::from_row(Row& r) {
  // A failed read shows only in r.error(), so the node is not valid until that has been checked.
  PlanNode node = read_by_name<PlanNode>(r);
  if (r.error() != nullptr) return std::unexpected(*r.error());
  return node;
}

std::expected<std::vector<PlanNode>, DbError> PlanNode::find_by_plan(Executor ex, std::string_view plan_id) {
  // Nodes sharing a sort_order, such as the default 0, fall back to creation order; rowid settles
  // equal times.
  return fetch_all<PlanNode>(ex,
                             "SELECT " PLAN_NODE_COLUMNS
                             " FROM plan_nodes WHERE plan_id = ? ORDER BY sort_order ASC, created_at ASC, rowid ASC",
                             plan_id);
}

std::expected<std::optional<PlanNode>, DbError> PlanNode::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<PlanNode>(ex, "SELECT " PLAN_NODE_COLUMNS " FROM plan_nodes WHERE id = ?", id);
}

std::expected<PlanNode, DbError> PlanNode::create(Executor ex, const CreatePlanNode& data) {
  return with_plan_node_values(data, [&](const auto&... values) {
    return fetch_one<PlanNode>(ex, PLAN_NODE_INSERT " RETURNING " PLAN_NODE_COLUMNS, values...);
  });
}

// Leaves the commit to the caller, so several nodes can be stored together or not at all.
std::expected<PlanNode, DbError> PlanNode::create_in_transaction(Transaction& tx, const CreatePlanNode& data) {
  return with_plan_node_values(data, [&](const auto&... values) {
    return fetch_one_with<PlanNode>(tx, &PlanNode::from_row, PLAN_NODE_INSERT " RETURNING *", values...);
  });
}

std::expected<std::optional<PlanNode>, DbError> PlanNode::update(Executor ex, std::string_view id,
                                                                 const UpdatePlanNode& data) {
  // The transaction needs one connection for all its statements, so the whole update runs inside
  // this callback.
  return ex.with_connection([&](Connection& conn) -> std::expected<std::optional<PlanNode>, DbError> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    // Reads through the transaction, not through ex, so the kept values come from the same state
    // of the row that the UPDATE replaces.
    auto stored = find_by_id(*tx, id);
    // Covers both a failed read and an unknown id; the latter returns an empty optional as a
    // success. Nothing has been written yet.
    if (!stored || !*stored) return stored;
    const PlanNode& s = **stored;
    // A present value replaces the stored one; absent keeps it.
    auto keep = [](const auto& given, const auto& current) { return given ? given : current; };
    // Every listed column is written, changed or not: with a stored priority of 5 and a body
    // giving only a title, 5 is written again. keep serves the columns whose stored value may
    // itself be null, value_or the others. plan_id, created_in_phase and created_at are not in the
    // list and cannot be changed here.
    auto updated = fetch_optional<PlanNode>(
        *tx,
        "UPDATE plan_nodes SET parent_id = ?, title = ?, description = ?, node_type = ?, status = ?, priority = ?,"
        " estimated_minutes = ?, assigned_assistant_id = ?, assigned_skill_id = ?, task_id = ?, sort_order = ?,"
        " needs_clarification = ?, clarification_note = ?, updated_at = " ZQ_SQL_NOW_MS
        " WHERE id = ? RETURNING " PLAN_NODE_COLUMNS,
        keep(data.parent_id, s.parent_id), data.title.value_or(s.title), data.description.value_or(s.description),
        data.node_type.value_or(s.node_type), data.status.value_or(s.status), data.priority.value_or(s.priority),
        keep(data.estimated_minutes, s.estimated_minutes), keep(data.assigned_assistant_id, s.assigned_assistant_id),
        keep(data.assigned_skill_id, s.assigned_skill_id), keep(data.task_id, s.task_id),
        data.sort_order.value_or(s.sort_order), data.needs_clarification.value_or(s.needs_clarification),
        keep(data.clarification_note, s.clarification_note), id);
    if (!updated) return updated;
    // The new row is already in hand, but it is returned only once the commit has succeeded.
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return updated;
  });
}

// Returns the number of rows deleted, so an unknown id gives 0 and not an error.
std::expected<std::uint64_t, DbError> PlanNode::delete_(Executor ex, std::string_view id) {
  auto deleted = execute(ex, "DELETE FROM plan_nodes WHERE id = ?", id);
  if (!deleted) return std::unexpected(deleted.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
