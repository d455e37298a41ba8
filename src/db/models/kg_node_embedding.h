// Embeddings of index nodes (`kg_node_embeddings`), read for the search's
// vector pre-filter. Nothing in the application writes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct KgNodeEmbedding {
  std::string node_id;
  std::string workspace_dir;
  std::optional<std::vector<std::uint8_t>> repo_id;
  std::string node_type;
  std::string text_for_embedding;
  std::string embedding;  // JSON array of numbers
  std::string model;
  std::optional<std::int64_t> dims;
  std::string created_at;

  // Every row of the workspace, or only those of `node_type`; no order.
  static std::expected<std::vector<KgNodeEmbedding>, DbError> find_by_workspace(
      Executor ex, std::string_view workspace, const std::optional<std::string>& node_type = std::nullopt);
};
BOOST_DESCRIBE_STRUCT(KgNodeEmbedding, (),
                      (node_id, workspace_dir, repo_id, node_type, text_for_embedding, embedding, model, dims,
                       created_at))

}  // namespace zq::db::models
