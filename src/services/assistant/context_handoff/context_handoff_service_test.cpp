/*
 * Pins the wording of the hand-off prompt and the choice of turns that go into it. The prompt
 * tests compare the builder's output with text put together from a fixed head, one block per turn
 * and a fixed tail. The database tests store sessions and turns, run the coroutine to its end and
 * take their expected text from the builder itself. Wording is therefore pinned by the prompt
 * tests, while the database tests cover selection, order, fallbacks and errors. A change of
 * wording has to be matched in the head, tail and block helpers.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "services/assistant/context_handoff/context_handoff_service.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

namespace zq::services::context_handoff {
namespace {

using db::models::CodingAgentTurn;

CodingAgentTurn handoff_turn(std::optional<std::string> prompt, std::optional<std::string> summary) {
  CodingAgentTurn t;
  t.prompt = std::move(prompt);
  t.summary = std::move(summary);
  return t;
}

// Turn k asks "p<k>" and reports "s<k>".
std::vector<CodingAgentTurn> numbered_turns(int n) {
  // Numbers start at 1 to match the "Turn N" headings, so turn k sits at index k - 1.
  std::vector<CodingAgentTurn> turns;
  for (int k = 1; k <= n; ++k) turns.push_back(handoff_turn("p" + std::to_string(k), "s" + std::to_string(k)));
  return turns;
}

// The task is expected word for word, its inner blank line included. The head ends in a blank
// line, so the first block follows it directly.
const std::string kHandoffHead =
    "CONTEXT HANDOFF \u2014 Continuing work from a previous session\n\n"
    "=== ORIGINAL TASK ===\nFix it\n\nMore words\n\n"
    "=== PREVIOUS SESSION SUMMARY ===\n"
    "This task was previously worked on using CLAUDE_CODE. Here is what was accomplished:\n\n";
const std::string kHandoffTail =
    "=== CURRENT STATE ===\n"
    "The workspace is on branch `zq/fix`. All previous changes from the prior session are already present in the "
    "working directory.\n\n"
    "=== YOUR TASK ===\n"
    "Continue the work. Review the current state of the code and proceed based on the context above. If the previous "
    "session completed the task, verify and confirm. If work remains, pick up where it left off.\n";

// Ends in a blank line too, so blocks join without a separator.
std::string handoff_block(int k) { return fmt::format("Turn {}:\n  User: p{}\n  Result: s{}\n\n", k, k, k); }

std::string build(const std::vector<CodingAgentTurn>& turns) {
  return ContextHandoffService::build_handoff_prompt("Fix it\n\nMore words", "CLAUDE_CODE", "zq/fix", turns);
}

// Ten equals kMaxFullTurns, the highest count at which nothing is condensed.
TEST(ContextHandoffPrompt, TenTurnsAreWrittenWhole) {
  std::string blocks;
  for (int k = 1; k <= 10; ++k) blocks += handoff_block(k);
  EXPECT_EQ(build(numbered_turns(10)), kHandoffHead + blocks + kHandoffTail);
}

TEST(ContextHandoffPrompt, ElevenTurnsCondenseTheMiddle) {
  auto turns = numbered_turns(11);
  turns[4].summary.reset();  // turn 5 writes no line yet still counts
  // An empty summary is left out just like a missing one.
  turns[5].summary = "";
  // Turns 1, 9, 10 and 11 are whole, which leaves 11 - 4 = 7 in the middle. The heading counts all
  // seven although only five lines follow it.
  const std::string expected = kHandoffHead + handoff_block(1) +
                               "... (7 intermediate turns summarized) ...\n\n"
                               "- s2\n- s3\n- s4\n- s7\n- s8\n\n" +
                               handoff_block(9) + handoff_block(10) + handoff_block(11) + kHandoffTail;
  EXPECT_EQ(build(turns), expected);
}

TEST(ContextHandoffPrompt, CutsLongTextsAtCharacterBoundaries) {
  const std::string euro = "\u20ac";  // three bytes
  // The limit is inclusive: 1000 bytes stay as they are, while 1001 are cut to 1000. The three
  // dots come on top of the limit.
  struct Case {
    std::string summary;
    std::string written;
  } cases[] = {
      {std::string(1000, 'a'), std::string(1000, 'a')},
      {std::string(1001, 'a'), std::string(1000, 'a') + "..."},
      // byte 1000 falls inside the euro sign: the cut stays before it
      {std::string(999, 'a') + euro, std::string(999, 'a') + "..."},
  };
  for (const auto& c : cases) {
    const auto prompt = build({handoff_turn(std::nullopt, c.summary)});
    // Matched from the heading to the next section, so extra text on either side of the summary
    // fails the test. A missing prompt leaves no "User:" line.
    EXPECT_NE(prompt.find("Turn 1:\n  Result: " + c.written + "\n\n=== CURRENT"), std::string::npos)
        << c.summary.size();
  }
  // prompts cut at 500 bytes, condensed summaries at 200
  auto turns = numbered_turns(11);
  // The text has 499 + 3 = 502 bytes and byte 500 falls inside the euro sign, so the cut goes back
  // to 499.
  turns[0].prompt = std::string(499, 'x') + euro;
  // Turn 2 is condensed only because there are eleven turns; with ten it would get the 1000-byte
  // limit instead.
  turns[1].summary = std::string(199, 'y') + euro + "tail";
  const auto prompt = build(turns);
  EXPECT_NE(prompt.find("  User: " + std::string(499, 'x') + "...\n"), std::string::npos);
  EXPECT_NE(prompt.find("- " + std::string(199, 'y') + "...\n"), std::string::npos);

  // A turn with neither text keeps its heading and the blank line after it.
  EXPECT_NE(build({handoff_turn(std::nullopt, std::nullopt)}).find(kHandoffHead + "Turn 1:\n\n=== CURRENT"),
            std::string::npos);
}

class ContextHandoffPrepare : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    project_ = add_project();
    // A description of blanks counts as none: the expected task text is the title alone.
    task_ = add("INSERT INTO tasks (id, project_id, title, description) VALUES (?, ?, 'Title only', '  ')", project_);
    workspace_ = add("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'zq/b')", task_);
  }

  utils::Uuid add_turn(const utils::Uuid& session, const std::string& run_reason, bool dropped,
                       const std::string& created_at, const std::string& summary) {
    // Process and turn get the same time, so these tests do not tell which of the two sets the
    // order.
    const auto process = add_process(session, run_reason, "completed", created_at);
    run_sql("UPDATE execution_processes SET dropped = ? WHERE id = ?", dropped, process);
    return add("INSERT INTO coding_agent_turns (id, execution_process_id, prompt, summary, created_at)"
               " VALUES (?, ?, 'ask', ?, ?)",
               process, summary, created_at);
  }
  // Returns void because ASSERT_TRUE needs it. A failure leaves this helper only, and the calling
  // test runs on.
  template <class... Args>
  void run_sql(const std::string& sql, const Args&... args) {
    ASSERT_TRUE(db::execute(pool(), sql, args...));
  }

  std::expected<std::string, HandoffError> prepare(const utils::Uuid& session) {
    return utils::block_on(ContextHandoffService::prepare_handoff(service(), session));
  }
  db::DBService service() const {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    // EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }

  utils::Uuid project_, task_, workspace_;
};

TEST_F(ContextHandoffPrepare, ReadsTheLiveAgentTurnsOfTheSession) {
  // No executor is stored, hence "Unknown" in the expected prompt.
  const auto session = add_session(workspace_, std::nullopt, "2026-01-01 00:00:00.000");
  // The later turn is inserted first, so reading in insertion order would fail the test.
  add_turn(session, "codingagent", false, "2026-01-01 00:00:02.000", "second");
  add_turn(session, "codingagent", false, "2026-01-01 00:00:01.000", "first");
  add_turn(session, "codingagent", true, "2026-01-01 00:00:03.000", "dropped");
  add_turn(session, "setupscript", false, "2026-01-01 00:00:04.000", "script");

  auto prompt = prepare(session);
  ASSERT_TRUE(prompt) << prompt.error().to_string();
  EXPECT_EQ(*prompt, ContextHandoffService::build_handoff_prompt(
                         "Title only", "Unknown", "zq/b", {handoff_turn("ask", "first"), handoff_turn("ask", "second")}));
}

TEST_F(ContextHandoffPrepare, Failures) {
  // Has two turns, each ruled out for its own reason: one is dropped, the other belongs to a
  // cleanup script. The session exists, so the error is about turns and not about the session.
  const auto only_dropped = add_session(workspace_, "CODEX", "2026-01-01 00:00:00.000");
  add_turn(only_dropped, "codingagent", true, "2026-01-01 00:00:01.000", "x");
  add_turn(only_dropped, "cleanupscript", false, "2026-01-01 00:00:02.000", "x");
  EXPECT_EQ(prepare(only_dropped).error().to_string(), "Source session has no turns to hand off");
  EXPECT_EQ(prepare(utils::Uuid::new_v4()).error().to_string(), "Source session not found");
}

}  // namespace
}  // namespace zq::services::context_handoff
