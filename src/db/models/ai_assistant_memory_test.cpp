/*
 * Exercises the assistant memory model against a database: defaults on creation, list order,
 * full-text search, updates bound to an owner, and deletion. Rows come from the model's own
 * create() or from the fixture's memory() helper, while raw SQL sets update times and reads back
 * what a call left in the table. The table and its search index must change together, so tests
 * that write or delete also check indexed() or search again for the old words.
 */
#include "db/models/ai_assistant_memory.h"

#include <gtest/gtest.h>

#include "db/models/ai_agent_model_test_support.h"
#include "tests/support/json_body.h"
#include "utils/json/record.h"

namespace zq::db::models::testing {
namespace {

using test::json_body;

class AiAssistantMemoryTest : public AiAgentModelTest {
 protected:
  // Gives only the keys of the hits, in the order the search returned them. A failed search is
  // recorded as a failure and yields an empty list, so a test that expects no hits cannot pass on
  // an error.
  std::vector<std::string> found(const std::string& assistant_id, const std::string& query) {
    auto hits = AiAssistantMemory::search(pool(), assistant_id, query, 50);
    EXPECT_TRUE(hits) << query << ": " << hits.error().message();
    std::vector<std::string> keys;
    if (hits)
      for (const auto& m : *hits) keys.push_back(m.key);
    return keys;
  }
};

TEST_F(AiAssistantMemoryTest, AKeyAndValueTakeTheDefaultsAndABadTypeStoresNothing) {
  const std::string a = assistant();
  auto made = AiAssistantMemory::create(pool(), a, json_body<CreateMemory>(R"({"key":"k","value":"v"})"));
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->assistant_id, a);
  EXPECT_EQ(made->memory_type, "W");
  EXPECT_EQ(made->confidence, 1.0);
  EXPECT_EQ(made->source, "user");
  EXPECT_EQ(made->entities, "[]");
  EXPECT_EQ(made->evidence_refs, "[]");
  EXPECT_EQ(made->access_count, 0);
  EXPECT_FALSE(made->last_accessed_at);
  EXPECT_EQ(made->created_at, made->updated_at);

  // An unaccepted type and an unknown assistant must both leave the table and the index with just
  // the first memory.
  EXPECT_FALSE(AiAssistantMemory::create(pool(), a, json_body<CreateMemory>(R"({"memory_type":"X","key":"k","value":"v"})")));
  EXPECT_FALSE(AiAssistantMemory::create(pool(), "nobody", json_body<CreateMemory>(R"({"key":"k","value":"v"})")));
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM ai_assistant_memories"), 1);
  EXPECT_EQ(indexed(), 1);

  // These bodies fail while being parsed, before the database is involved: one lacks the value,
  // the other gives entities as an array where JSON text is held.
  for (const char* bad : {R"({"key":"k"})", R"({"key":"k","value":"v","entities":["e"]})"})
    EXPECT_FALSE(utils::json::from_json<CreateMemory>(bad)) << bad;
}

TEST_F(AiAssistantMemoryTest, TheListPutsConfidenceFirstThenTheLatestUpdate) {
  const std::string a = assistant();
  const auto low = memory(a, "low", "v", 0.5);
  const auto old_high = memory(a, "old", "v", 0.9);
  const auto new_high = memory(a, "new", "v", 0.9);
  // The dates work against the confidence: old_high falls behind new_high at the same 0.9, and low
  // gets a 2030 date yet stays out, because 0.5 ranks below both and the limit is 2.
  run("UPDATE ai_assistant_memories SET updated_at = '2020-01-01 00:00:00.000' WHERE id = ?", old_high.id);
  run("UPDATE ai_assistant_memories SET updated_at = '2030-01-01 00:00:00.000' WHERE id = ?", low.id);
  auto two = AiAssistantMemory::find_by_assistant(pool(), a, 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].id, new_high.id);
  EXPECT_EQ((*two)[1].id, old_high.id);
  EXPECT_TRUE(AiAssistantMemory::find_by_assistant(pool(), assistant("b"), 100)->empty());
}

TEST_F(AiAssistantMemoryTest, TheSearchFollowsEveryChangeAndStaysWithItsAssistant) {
  const std::string a = assistant("a");
  const std::string b = assistant("b");
  const auto m = memory(a, "palette", "vermilion");
  // The other assistant's memory shares the key and one word, so a search that ignored the owner
  // would return "palette" twice for "vermilion" and once for "teal".
  memory(b, "palette", "vermilion teal");
  EXPECT_EQ(found(a, "vermilion"), std::vector<std::string>{"palette"});
  EXPECT_EQ(found(a, "palette"), std::vector<std::string>{"palette"}) << "keys are searched too";
  EXPECT_TRUE(found(a, "teal").empty());

  auto changed = AiAssistantMemory::update(pool(), m.id, a, json_body<UpdateMemory>(R"({"value":"ochre"})"));
  ASSERT_TRUE(changed && *changed);
  EXPECT_TRUE(found(a, "vermilion").empty());
  EXPECT_EQ(found(a, "ochre"), std::vector<std::string>{"palette"});
  EXPECT_EQ(found(b, "vermilion"), std::vector<std::string>{"palette"});

  // Deletion reports how many rows went, so repeating it gives 0 and no error. The one entry still
  // indexed belongs to the other assistant.
  EXPECT_EQ(AiAssistantMemory::delete_(pool(), m.id).value(), 1u);
  EXPECT_EQ(AiAssistantMemory::delete_(pool(), m.id).value(), 0u);
  EXPECT_TRUE(found(a, "ochre").empty());
  EXPECT_EQ(indexed(), 1);
  run("INSERT INTO ai_assistant_memories_fts (ai_assistant_memories_fts) VALUES ('integrity-check')");
}

TEST_F(AiAssistantMemoryTest, AnyTextSearchesAsWords) {
  const std::string a = assistant();
  memory(a, "release", "shipped v1.2 because it's ready");
  // These texts contain characters with a meaning in full-text query syntax, such as an unclosed
  // quote, a column prefix or a lone star. They must be searched as words and not fail as
  // malformed queries.
  for (const char* text : {"\"unbalanced", "v1.2", "it's", "\"it's ready\"", "ready)", "-ready", "key:release", "*"}) {
    auto hits = AiAssistantMemory::search(pool(), a, text, 50);
    ASSERT_TRUE(hits) << text << ": " << hits.error().message();
  }
  EXPECT_EQ(found(a, "v1.2"), std::vector<std::string>{"release"});
  EXPECT_EQ(found(a, "it's ready"), std::vector<std::string>{"release"});
  EXPECT_TRUE(found(a, "unbalanced").empty());
}

TEST_F(AiAssistantMemoryTest, AnUpdateGoesOnlyThroughTheOwnerAndAlwaysMovesTheUpdateTime) {
  const std::string a = assistant("a");
  const std::string b = assistant("b");
  const auto m = memory(a, "k", "v", 0.7);
  // A fixed past time makes a moved update time visible without waiting for the clock.
  run("UPDATE ai_assistant_memories SET updated_at = '2020-01-01 00:00:00.000'");

  // A wrong owner is no database error: the call succeeds with an empty optional, just as for an
  // unknown id, and the row keeps its value and time.
  auto foreign = AiAssistantMemory::update(pool(), m.id, b, json_body<UpdateMemory>(R"({"value":"stolen"})"));
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
  EXPECT_FALSE(*AiAssistantMemory::update(pool(), "no-such-memory", a, UpdateMemory{}));
  EXPECT_EQ(one<std::string>("SELECT value FROM ai_assistant_memories"), "v");
  EXPECT_EQ(one<std::string>("SELECT updated_at FROM ai_assistant_memories"), "2020-01-01 00:00:00.000");

  // An update that names no field still matches its row and moves the time.
  auto same = AiAssistantMemory::update(pool(), m.id, a, UpdateMemory{});
  ASSERT_TRUE(same && *same);
  EXPECT_EQ((*same)->value, "v");
  EXPECT_EQ((*same)->confidence, 0.7);
  EXPECT_GT((*same)->updated_at, "2020-01-01 00:00:00.000");
}

}  // namespace
}  // namespace zq::db::models::testing
