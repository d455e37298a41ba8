/*
 * Checks the Codex log normalizer by filling a message store, running normalize_logs on it and
 * comparing the entries or patches it pushes. The transcript tests feed one log whole and in
 * several cuts, live and replayed, and expect the same patches each time once the random plan ids
 * are masked. The other normalizer tests push the whole history with its finished message first,
 * so that running a local io_context carries both tasks to their end before the checks. The
 * confidence test calls its formatter directly.
 */
#include "executors/agents/codex/normalizer.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include "executors/agents/codex/plan_review.h"
#include "executors/logs/patch.h"
#include "executors/logs/test_entries.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"

namespace zq::executors::agents::codex {
namespace {

namespace fs = std::filesystem;
using logs::test::entries_of;

const fs::path kTranscripts = ZQ_CODEX_TRANSCRIPTS;
constexpr std::string_view kTranscriptWorktree = "/work/repo";

// Without slot and sender a transcript's plans are only shown as entries; what is handed over is
// checked in a test of its own.
void codex_start(const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  normalize_logs(store, kTranscriptWorktree, nullptr, nullptr, ex);
}

// Each plan's random tool call id as "plan-N", numbered in order of appearance.
std::string codex_masked(const std::string& pushed) {
  // The pattern takes version 4 UUIDs only (third group starting with 4, fourth with 8, 9, a or
  // b), so other text starting with "plan-" stays as it is.
  static const std::regex plan_id("plan-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::map<std::string, int> numbers;
  std::string out;
  auto at = pushed.cbegin();
  for (std::sregex_iterator it(pushed.begin(), pushed.end(), plan_id), end; it != end; ++it) {
    out.append(at, (*it)[0].first);
    // The new number is computed before the insertion, so the first id gets 1; a known id keeps
    // its number. Ids a, b, a become plan-1, plan-2, plan-1, which still shows which patches
    // belong to one plan.
    const auto [known, added] = numbers.try_emplace(it->str(), static_cast<int>(numbers.size()) + 1);
    out += "plan-" + std::to_string(known->second);
    at = (*it)[0].second;
  }
  // Copies the text after the last id, or the whole input when there was none.
  out.append(at, pushed.cend());
  return out;
}

class CodexTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(CodexTranscript, GivesItsPatchesLiveAndReplayedHoweverTheOutputIsCut) {
  const auto name = GetParam();
  const auto input = test::read_transcript_file(kTranscripts / (name + ".jsonl"));
  const auto expected_path = kTranscripts / (name + ".expected");
  ASSERT_FALSE(input.empty()) << name;
  // ZQ_WRITE_TRANSCRIPTS=1 writes the expected patches anew, to be read over by hand.
  if (std::getenv("ZQ_WRITE_TRANSCRIPTS"))
    std::ofstream(expected_path) << codex_masked(test::normalize_stored({input}, codex_start));
  // Read only after the optional rewrite, whose temporary stream has closed the file by the end of
  // its statement.
  const auto expected = test::read_transcript_file(expected_path);
  ASSERT_FALSE(expected.empty()) << expected_path;
  // The expected patches come from the uncut input, so a cut in the middle of a line must not
  // change the result.
  for (const auto& [how, cut] : test::transcript_cuts()) {
    EXPECT_EQ(codex_masked(test::normalize_live(cut(input), codex_start)), expected) << name << ", " << how << ", live";
    EXPECT_EQ(codex_masked(test::normalize_stored(cut(input), codex_start)), expected)
        << name << ", " << how << ", replayed";
  }
}

// Each name stands for a .jsonl and an .expected file in the transcript directory; a new
// transcript needs both files and its name here.
INSTANTIATE_TEST_SUITE_P(Transcripts, CodexTranscript,
                         ::testing::Values("session_and_text", "commands", "tools", "patches", "plans", "reviews",
                                           "approvals", "thread_protocol"));

constexpr std::string_view kErrorType = R"({"type":"error_message","error_type":{"type":"other"}})";

TEST(CodexNormalizer, StandardErrorAndEventEntriesShareOneProviderAfterTheStoredEntries) {
  auto store = utils::MsgStore::create();
  // A stored entry at index 4 means that new entries must start at 5, not at 0 or at the count of
  // stored entries, which is 1.
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      4, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  store->push(utils::LogMsg::stdout_text(
      R"({"method":"codex/event/agent_message","params":{"msg":{"type":"agent_message","message":"Hi"}}})"
      "\n"));
  store->push(utils::LogMsg::stderr_text("first problem\n"));
  store->push(utils::LogMsg::stdout_text(R"({"LaunchError":{"error":"gone"}})" "\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  normalize_logs(store, kTranscriptWorktree, nullptr, nullptr, io.get_executor());
  io.run();

  // Two tasks draw from one counter, so which text gets which index is not fixed; a multiset
  // compares the texts without their order.
  std::multiset<std::string> later;
  for (const auto& [index, entry] : entries_of(*store))
    if (index != 4) {
      EXPECT_GE(index, 5u);
      later.insert(entry);
    }
  EXPECT_EQ(later, (std::multiset<std::string>{R"({"type":"assistant_message"} Hi)", std::string(kErrorType) + " gone",
                                               std::string(kErrorType) + " first problem\n"}));
}

// The plan events of one run, normalized with the given slot and sender.
void codex_normalize_plans(const std::shared_ptr<PendingPlanSlot>& slot, std::shared_ptr<PlanSender> sender) {
  auto store = utils::MsgStore::create();
  // The two plans differ only in their explanation. Their plan fingerprints, one::Do::Pending and
  // two::Do::Pending, differ, so the second is no repeat, although the steps alone have equal
  // fingerprints.
  for (const char* explanation : {"one", "two"})
    store->push(utils::LogMsg::stdout_text(
        nlohmann::json{{"method", "codex/event/plan_update"},
                       {"params", {{"msg", {{"type", "plan_update"}, {"explanation", explanation}, {"plan", {{{"step", "Do"}, {"status", "pending"}}}}}}}}}
            .dump() +
        "\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  normalize_logs(store, kTranscriptWorktree, slot, std::move(sender), io.get_executor());
  io.run();
}

TEST(CodexNormalizer, APublishedPlanGoesIntoAFreeSlotAndAlwaysOntoTheChannel) {
  auto slot = std::make_shared<PendingPlanSlot>();
  auto [sender, receiver] = plan_channel();
  codex_normalize_plans(slot, std::make_shared<PlanSender>(std::move(sender)));
  ASSERT_TRUE(slot->plan);
  EXPECT_EQ(slot->plan->plan, "two\n\n- [ ] Do");
  EXPECT_TRUE(slot->plan->tool_call_id.starts_with("plan-"));
  const auto first = receiver.try_receive();
  const auto second = receiver.try_receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->plan, "one\n\n- [ ] Do");
  // The slot ends with the later plan, the same text and call id as the second one received.
  EXPECT_EQ(*second, *slot->plan);
  EXPECT_NE(first->tool_call_id, second->tool_call_id);

  // A slot held elsewhere keeps its plan; the channel still gets both.
  auto [held_sender, held_receiver] = plan_channel();
  auto held = std::make_shared<PendingPlanSlot>();
  held->plan = PendingPlanInfo{"earlier", "plan-0"};
  {
    // The guard lives through the whole run, so the normalizer's attempt to lock the slot fails
    // for both plans.
    auto guard = held->mutex.try_lock();
    ASSERT_TRUE(guard);
    codex_normalize_plans(held, std::make_shared<PlanSender>(std::move(held_sender)));
  }
  EXPECT_EQ(held->plan, (PendingPlanInfo{"earlier", "plan-0"}));
  EXPECT_TRUE(held_receiver.try_receive());
  EXPECT_TRUE(held_receiver.try_receive());

  // A session that is gone: the plan is still shown and the slot filled.
  auto [closed_sender, closed_receiver] = plan_channel();
  { auto gone = std::move(closed_receiver); }
  auto alone = std::make_shared<PendingPlanSlot>();
  codex_normalize_plans(alone, std::make_shared<PlanSender>(std::move(closed_sender)));
  EXPECT_TRUE(alone->plan);
}

TEST(CodexPlanReview, ConfidenceIsTheShortestDecimalOfItsFloat) {
  // 0.1 + 0.2 is slightly above 0.3 as a double but rounds to the float nearest 0.3; 0.123456789
  // needs only eight decimals to be told from its neighbouring floats.
  for (const auto& [score, text] : std::vector<std::pair<double, std::string>>{
           {1.0, "1"}, {0.0, "0"}, {0.8, "0.8"}, {0.35, "0.35"}, {0.1 + 0.2, "0.3"}, {12.5, "12.5"},
           {0.123456789, "0.12345679"}, {1e-7, "0.0000001"}})
    EXPECT_EQ(format_confidence(score), text) << score;
}

}  // namespace
}  // namespace zq::executors::agents::codex
