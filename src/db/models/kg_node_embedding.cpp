/*
 * Reads the stored embeddings of one workspace, optionally narrowed to one node type.
 */
#include "db/models/kg_node_embedding.h"

#include "db/query.h"

namespace zq::db::models {

// node_type is bound twice, for the NULL test and for the comparison. An empty string is not NULL
// and matches only rows whose type is empty.
std::expected<std::vector<KgNodeEmbedding>, DbError> KgNodeEmbedding::find_by_workspace(
    Executor ex, std::string_view workspace, const std::optional<std::string>& node_type) {
  // A NULL type matches every row.
  return fetch_all<KgNodeEmbedding>(ex,
                                    "SELECT node_id, workspace_dir, repo_id, node_type, text_for_embedding, embedding,"
                                    " model, dims, created_at FROM kg_node_embeddings"
                                    " WHERE workspace_dir = ? AND (? IS NULL OR node_type = ?)",
                                    workspace, node_type, node_type);
}

}  // namespace zq::db::models
