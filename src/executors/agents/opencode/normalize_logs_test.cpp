/*
 * Checks the OpenCode log normalizer against recorded transcripts, the wording of the retry
 * countdown, and how stdout and stderr entries share one index sequence. Transcript cases go
 * through a common helper that is given opencode_start, while the interleaving test fills a store
 * by hand, runs the event loop and reads the patches back from the history.
 */
#include "executors/agents/opencode/config.h"
#include "executors/agents/opencode/log_state.h"
#include "executors/coding_agent.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "executors/logs/patch.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"

namespace zq::executors::agents::opencode {
namespace {

namespace fs = std::filesystem;

const fs::path kOpencodeTranscripts = ZQ_OPENCODE_TRANSCRIPTS;
constexpr std::string_view kOpencodeWorktree = "/work/repo";

void opencode_start(const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  Opencode{}.normalize_logs(store, kOpencodeWorktree, ex);
}

class OpencodeTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(OpencodeTranscript, GivesItsPatchesHoweverTheLogIsCutLiveOrReplayed) {
  test::expect_transcript(kOpencodeTranscripts, GetParam(), opencode_start);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, OpencodeTranscript, ::testing::Values("conversation", "deltas", "tools", "plans"));

// The server gives the time of the next attempt, in milliseconds since the epoch.
TEST(OpencodeNormalizeLogs, ARetryShowsTheTimeLeftUntilItsNextAttempt) {
  // A fixed clock makes the waits exact. Part seconds round up: 4,591 ms gives 5s and 1 ms gives
  // 1s, while 125,000 ms gives 2m 5s. A time equal to now or long past gives the text without a
  // countdown.
  const std::chrono::system_clock::time_point now{std::chrono::milliseconds(1'798'448'160'000)};
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1'798'448'164'591, "next in 5s"},
      {1'798'448'160'001, "next in 1s"},
      {1'798'448'285'000, "next in 2m 5s"},
      {1'798'448'160'000, "retrying now"},
      {2000, "retrying now"},
  };
  for (const auto& [next, text] : cases) EXPECT_EQ(retry_wait_text(next, now), text) << next;
}

TEST(OpencodeNormalizeLogs, TheAgentsLinesAndStandardErrorInterleaveWithUniqueIndexesAfterTheStoredOnes) {
  auto store = utils::MsgStore::create();
  // The stored entry sits at index 2, so the three new ones must take 3, 4 and 5.
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      2, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  store->push(utils::LogMsg::stdout_text("{\"type\":\"system_message\",\"content\":\"one\"}\n"));
  store->push(utils::LogMsg::stderr_text("server warning\n"));
  store->push(utils::LogMsg::stdout_text("{\"type\":\"error\",\"message\":\"two\"}\n"));
  // The end mark is stored before io.run(), so the run works from a complete log.
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  CodingAgent(Opencode{}).normalize_logs(store, kOpencodeWorktree, io.get_executor());
  io.run();

  std::map<std::uint64_t, std::string> entries;
  std::set<std::string> kinds;
  std::size_t adds = 0;
  for (const auto& msg : store->get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = logs::extract_normalized_entry_from_patch(*patch)) {
        // Adds are counted apart from the map, whose keys would hide two entries sharing an index:
        // four adds with three keys would fail the size check.
        ++adds;
        entries[entry->first] = entry->second.content;
        kinds.insert(std::string(utils::json::enum_to_text(static_cast<logs::entry_type::Tag>(entry->second.entry_type.index()))));
      }
  EXPECT_EQ(adds, 4u);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.begin()->first, 2u);
  EXPECT_EQ(entries.rbegin()->first, 5u);
  std::set<std::string> later;
  // Which of the three gets which index is left open; just the set of texts is compared.
  for (const auto& [index, content] : entries)
    if (index > 2) later.insert(content);
  EXPECT_EQ(later, (std::set<std::string>{"one", "two", "server warning\n"}));
  EXPECT_EQ(kinds, (std::set<std::string>{"user_message", "system_message", "error_message"}));
}

}  // namespace
}  // namespace zq::executors::agents::opencode
