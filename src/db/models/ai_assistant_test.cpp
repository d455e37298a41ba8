/*
 * Follows assistants from JSON body to stored row: defaults on creation, strict reading, partial
 * updates, and what a deletion does to related tables. Bodies are parsed into the create or update
 * form and handed to the model, and the outcome is compared with the returned record or with
 * values read by raw SQL. The fixture is the one the memory tests build on, used here through an
 * alias. The deletion test keeps a second assistant beside the deleted one, so that removed rows
 * can be told from rows that must survive.
 */
#include "db/models/ai_assistant.h"

#include <gtest/gtest.h>

#include "db/models/ai_agent_model_test_support.h"
#include "db/models/ai_approval.h"
#include "db/models/ai_assistant_execution.h"
#include "tests/support/json_body.h"
#include "utils/json/record.h"

namespace zq::db::models::testing {
namespace {

using test::json_body;

using AiAssistantTest = AiAgentModelTest;

TEST_F(AiAssistantTest, ANameOnlyAssistantTakesTheDefaultsAndADatabaseId) {
  // A null goal counts as absent and ends as the empty text, and the unknown key is passed over
  // without an error.
  auto made = AiAssistant::create(pool(), json_body<CreateAiAssistant>(R"({"name":"n","goal":null,"extra":1})"));
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "n");
  EXPECT_EQ(made->goal, "");
  EXPECT_EQ(made->persona, "");
  EXPECT_EQ(made->responsibilities_json, "[]");
  EXPECT_EQ(made->capabilities_json, "[]");
  EXPECT_EQ(made->executor_profile_id, "CLAUDE_CODE");
  EXPECT_EQ(made->llm_model, "");
  EXPECT_TRUE(made->enabled);
  // Length and alphabet together pin the id as 32 lower-case hex digits; npos means that no other
  // character occurs.
  EXPECT_EQ(made->id.size(), 32u);
  EXPECT_EQ(made->id.find_first_not_of("0123456789abcdef"), std::string::npos) << made->id;
  EXPECT_EQ(made->created_at, made->updated_at);

  // Two may share a name; the newest is listed first.
  const std::string second = assistant("n");
  auto all = AiAssistant::find_all(pool());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, second);
  EXPECT_EQ((*all)[1].id, made->id);
}

TEST_F(AiAssistantTest, TheBodiesAreReadStrictly) {
  // Each error is a fragment to be found anywhere in the message. The list field holds JSON as
  // text, so a real array is refused, and the number 1 does not pass for a boolean.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"goal":"g"})", "missing field `name`"},
      {R"({"name":"n","responsibilities_json":[]})", "invalid type: sequence"},
      {R"({"name":"n","enabled":1})", "invalid type: integer `1`"},
      {R"({"name":"n","name":"m"})", "duplicate field `name`"},
      {R"(["n"])", "expected struct CreateAiAssistant with 8 elements"},
  };
  for (const auto& c : cases) {
    auto read = utils::json::from_json<CreateAiAssistant>(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << c.body << ": " << read.error().to_string();
  }
  // An array gives the fields by position and needs all 8, with null for those left out: the sixth
  // is the executor profile and the eighth is enabled.
  auto positional = utils::json::from_json<CreateAiAssistant>(R"(["n",null,null,null,null,"CODEX",null,false])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->executor_profile_id, "CODEX");
  EXPECT_EQ(positional->enabled, false);
  auto update = utils::json::from_json<UpdateAiAssistant>(R"([null])");
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().to_string().find("expected struct UpdateAiAssistant with 8 elements"), std::string::npos);
}

TEST_F(AiAssistantTest, AnUpdateKeepsWhatItDoesNotNameAndMovesOnlyTheUpdateTime) {
  auto made = AiAssistant::create(pool(), json_body<CreateAiAssistant>(R"({"name":"n","goal":"g","llm_model":"m"})"));
  ASSERT_TRUE(made);
  // Backdating lets the later strict comparison hold even if creation and update fall in the same
  // millisecond. The record `before` is read afterwards, so it carries the 2020 time.
  run("UPDATE ai_assistants SET updated_at = '2020-01-01 00:00:00.000'");
  const AiAssistant before = *AiAssistant::find_by_id(pool(), made->id).value();

  auto same = AiAssistant::update(pool(), made->id, UpdateAiAssistant{});
  ASSERT_TRUE(same && *same);
  EXPECT_GT((*same)->updated_at, before.updated_at);
  // Only the new time is copied into the old record before both are compared as JSON, so a change
  // in another written field would show without listing the fields here.
  AiAssistant expected = before;
  expected.updated_at = (*same)->updated_at;
  EXPECT_EQ(utils::json::to_json(**same), utils::json::to_json(expected));

  // A field given as false or as the empty text is a real value and replaces the old one: the goal
  // "g" becomes "", while the unnamed model stays "m".
  auto off = AiAssistant::update(pool(), made->id, json_body<UpdateAiAssistant>(R"({"enabled":false,"goal":""})"));
  ASSERT_TRUE(off && *off);
  EXPECT_FALSE((*off)->enabled);
  EXPECT_EQ((*off)->goal, "");
  EXPECT_EQ((*off)->llm_model, "m");
  EXPECT_EQ(one<std::int64_t>("SELECT enabled FROM ai_assistants"), 0);

  // An unknown id succeeds with an empty optional and must not insert a row; the count below stays
  // at 1.
  auto nobody = AiAssistant::update(pool(), "no-such-id", json_body<UpdateAiAssistant>(R"({"name":"x"})"));
  ASSERT_TRUE(nobody);
  EXPECT_FALSE(*nobody);
  EXPECT_FALSE(*AiAssistant::find_by_id(pool(), "no-such-id"));
  EXPECT_EQ(AiAssistant::find_all(pool())->size(), 1u);
}

TEST_F(AiAssistantTest, DeletingAnAssistantTakesItsRunsMemoriesAndApprovalsAndFreesItsTasks) {
  const std::string gone = assistant("gone");
  const std::string kept = assistant("kept");
  // Both approvals below name this run, but they have different owners, which separates removal
  // with the owner from losing only the link.
  auto run_of_gone = AiAssistantExecution::create(pool(), CreateExecution{.assistant_id = gone, .trigger_type = "manual"});
  ASSERT_TRUE(run_of_gone);
  memory(gone, "colour", "vermilion");
  memory(kept, "colour", "teal");
  ASSERT_TRUE(AiApproval::create(pool(), CreateApproval{.assistant_id = gone,
                                                        .execution_id = run_of_gone->id,
                                                        .action_type = "t",
                                                        .action_summary = "s"}));
  // Another assistant's request that names the deleted run keeps itself.
  auto other = AiApproval::create(pool(), CreateApproval{.assistant_id = kept,
                                                         .execution_id = run_of_gone->id,
                                                         .action_type = "t",
                                                         .action_summary = "s"});
  ASSERT_TRUE(other);
  const Uuid task = add_task(add_project());
  run("UPDATE tasks SET assistant_id = ?", gone);

  EXPECT_EQ(AiAssistant::delete_(pool(), gone).value(), 1u);
  // The remaining memory is the kept assistant's "teal". The index must have shrunk with the table
  // although no memory was deleted directly.
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM ai_assistant_executions"), 0);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM ai_assistant_memories"), 1);
  EXPECT_EQ(indexed(), 1);
  EXPECT_TRUE(AiAssistantMemory::search(pool(), gone, "vermilion", 10)->empty());
  run("INSERT INTO ai_assistant_memories_fts (ai_assistant_memories_fts) VALUES ('integrity-check')");
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM ai_approval_queue"), 1);
  // The surviving approval keeps its row and loses only the reference to the deleted run; in the
  // same way the task stays, with its assistant set to NULL.
  EXPECT_FALSE((*AiApproval::find_by_id(pool(), other->id))->execution_id);
  EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM tasks WHERE id = ? AND assistant_id IS NULL", task), 1);
  EXPECT_EQ(AiAssistant::delete_(pool(), gone).value(), 0u);
}

}  // namespace
}  // namespace zq::db::models::testing
