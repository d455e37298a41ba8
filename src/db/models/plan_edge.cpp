/*
 * Stores, lists and deletes the edges between plan nodes. Both creating methods share one INSERT
 * and the default type "blocks", but create runs on any Executor and create_in_transaction on a
 * transaction the caller holds. RETURNING hands back the stored row with its id and created_at,
 * which the INSERT leaves to the table.
 */
#include "db/models/plan_edge.h"

#include "db/query.h"
#include "db/transaction.h"

namespace zq::db::models {

#define PLAN_EDGE_COLUMNS "id, plan_id, from_node_id, to_node_id, dependency_type, created_at"
#define PLAN_EDGE_INSERT \
  "INSERT INTO plan_edges (plan_id, from_node_id, to_node_id, dependency_type) VALUES (?, ?, ?, ?)"

std::expected<PlanEdge, DbError> PlanEdge::from_row(Row& r) {
  // A failed read is recorded in the row, so the edge may be used only once error() is known to be
  // null.
  PlanEdge edge = read_by_name<PlanEdge>(r);
  if (r.error() != nullptr) return std::unexpected(*r.error());
  return edge;
}

std::expected<std::vector<PlanEdge>, DbError> PlanEdge::find_by_plan(Executor ex, std::string_view plan_id) {
  // Edges made in the same millisecond keep their insertion order.
  return fetch_all<PlanEdge>(
      ex, "SELECT " PLAN_EDGE_COLUMNS " FROM plan_edges WHERE plan_id = ? ORDER BY created_at ASC, rowid ASC",
      plan_id);
}

std::expected<PlanEdge, DbError> PlanEdge::create(Executor ex, const CreatePlanEdge& data) {
  return fetch_one<PlanEdge>(ex, PLAN_EDGE_INSERT " RETURNING " PLAN_EDGE_COLUMNS, data.plan_id, data.from_node_id,
                             data.to_node_id, data.dependency_type.value_or("blocks"));
}

// Does not commit; that is left to the caller. Reading by column name makes the column order of
// RETURNING * irrelevant.
std::expected<PlanEdge, DbError> PlanEdge::create_in_transaction(Transaction& tx, const CreatePlanEdge& data) {
  return fetch_one_with<PlanEdge>(tx, &PlanEdge::from_row, PLAN_EDGE_INSERT " RETURNING *", data.plan_id,
                                  data.from_node_id, data.to_node_id, data.dependency_type.value_or("blocks"));
}

std::expected<std::uint64_t, DbError> PlanEdge::delete_(Executor ex, std::string_view id) {
  auto deleted = execute(ex, "DELETE FROM plan_edges WHERE id = ?", id);
  if (!deleted) return std::unexpected(deleted.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
