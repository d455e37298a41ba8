// The knowledge-graph summary tables on a real migrated database.
#include "db/models/knowledge_graph.h"

#include "db/models/kg_node_embedding.h"
#include "db/models/model_test_support.h"
#include "utils/json/record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::db::models::testing {
namespace {

using KgTables = ModelTest;

// Follows one keyword through a batch with repeats, a later change of relevance and a batch that
// fails midway.
TEST_F(KgTables, KeywordBatchIsAllOrNothingAndKeepsTheFirstId) {
  const auto kw = [](std::string word, std::string type = "file") {
    return KgKeywordInsert{"/w", std::move(word), std::move(type), "a.rs", 1.0};
  };
  EXPECT_EQ(KgKeyword::insert_batch(pool(), {}).value(), 0);
  // Three entries are counted, but the repeated file entry shares a row, so two rows exist.
  EXPECT_EQ(KgKeyword::insert_batch(pool(), {kw("auth"), kw("auth"), kw("auth", "module")}).value(), 3);
  const auto first_id = one<std::int64_t>("SELECT id FROM kg_keywords WHERE keyword = 'auth' AND target_type = 'file'");
  auto again = kw("auth");
  again.relevance = 0.5;
  // Only the relevance differs from the stored row, so the id read above must still be there and
  // the table must not grow.
  EXPECT_EQ(KgKeyword::insert_batch(pool(), {again}).value(), 1);
  EXPECT_EQ(one<std::int64_t>("SELECT id FROM kg_keywords WHERE keyword = 'auth' AND target_type = 'file'"), first_id);
  EXPECT_EQ(one<double>("SELECT relevance FROM kg_keywords WHERE id = ?", first_id), 0.5);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM kg_keywords"), 2);

  // The trigger refuses the third of four entries. one and two are already inserted by then, so a
  // count still at 2 shows that they were rolled back.
  run("CREATE TRIGGER kg_refuse BEFORE INSERT ON kg_keywords WHEN NEW.keyword = 'third'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(KgKeyword::insert_batch(pool(), {kw("one"), kw("two"), kw("third"), kw("four")}));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM kg_keywords"), 2);
}

TEST_F(KgTables, RowsAndTheirJsonForm) {
  ASSERT_TRUE(KgFileSummary::upsert(pool(), {"a.rs", "/w", "one", "[]", "service", "h1", "m"}));
  // Same path and workspace as the first write, so these values replace it and the later reads
  // must see two and h2.
  ASSERT_TRUE(KgFileSummary::upsert(pool(), {"a.rs", "/w", "two", R"(["x"])", "model", "h2", "m2"}));
  auto file = KgFileSummary::find(pool(), "/w", "a.rs").value();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->summary, "two");
  EXPECT_EQ(KgFileSummary::find_skeleton_hash(pool(), "/w", "a.rs").value(), "h2");
  // The upsert never names repo_id, so it stays NULL; the count of 1 also shows that the second
  // write added no row.
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM kg_file_summaries WHERE repo_id IS NULL"), 1);
  const auto file_json = nlohmann::json::parse(utils::json::to_json(*file));
  // keywords comes out as a JSON string holding the array's text, not as an array.
  EXPECT_EQ(file_json["keywords"], R"(["x"])");

  // One optional is absent and the other empty: they must stay apart as null and "" through the
  // table and the JSON.
  ASSERT_TRUE(KgModuleSummary::upsert(pool(), {"core", "/w", "s", "[]", "[]", std::nullopt, ""}));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM kg_module_summaries WHERE api_summary IS NULL"), 1);
  const auto module_json =
      nlohmann::json::parse(utils::json::to_json(KgModuleSummary::find(pool(), "/w", "core").value().value()));
  EXPECT_TRUE(module_json["api_summary"].is_null());
  EXPECT_EQ(module_json["dependency_summary"], "");

  // No rows for this workspace: the counts are 0 and the missing time is written as null, not left
  // out.
  const auto empty = KgStatus::for_workspace(pool(), "/other");
  EXPECT_EQ(utils::json::to_json(empty),
            R"({"file_summaries_count":0,"module_summaries_count":0,"keywords_count":0,"last_updated":null})");

  // Inserted with plain SQL because the model only reads this table. dims is left out, so it must
  // read back as absent.
  run("INSERT INTO kg_node_embeddings (node_id, workspace_dir, node_type, text_for_embedding, embedding, model)"
      " VALUES ('n1', '/w', 'file', 't', '[1]', 'e'), ('n2', '/w', 'module', 't', '[1]', 'e')");
  EXPECT_EQ(KgNodeEmbedding::find_by_workspace(pool(), "/w").value().size(), 2u);
  auto files = KgNodeEmbedding::find_by_workspace(pool(), "/w", "file").value();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].node_id, "n1");
  EXPECT_FALSE(files[0].dims);
}

}  // namespace
}  // namespace zq::db::models::testing
