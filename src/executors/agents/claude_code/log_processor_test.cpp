#include "executors/agents/claude_code/log_processor.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "executors/agents/claude_code/config.h"
#include "executors/logs/patch.h"
#include "executors/logs/transcript_test_support.h"
#include "utils/msg_store.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;
using logs::test::cut_before_line_feeds;
using logs::test::pushed_by_normalizer;
using logs::test::read_transcript_file;
using logs::test::transcript_chunks;

const fs::path kTranscripts = ZQ_CLAUDE_TRANSCRIPTS;
constexpr std::string_view kTranscriptWorktree = "/work/repo";

// A stored log: the output is in the store's history before normalizing.
std::string normalize_stored(const std::vector<std::string>& chunks, bool amp) {
  auto store = utils::MsgStore::create();
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  ClaudeLogProcessor::process_logs(store, kTranscriptWorktree, logs::EntryIndexProvider(), amp, io.get_executor());
  io.run();
  return pushed_by_normalizer(*store);
}

// A live run: the output arrives while the processor reads.
std::string normalize_live(const std::vector<std::string>& chunks, bool amp) {
  auto store = utils::MsgStore::create();
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  ClaudeLogProcessor::process_logs(store, kTranscriptWorktree, logs::EntryIndexProvider(), amp, io.get_executor());
  std::thread runner([&] { io.run(); });
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  work.reset();
  runner.join();
  return pushed_by_normalizer(*store);
}

class ClaudeTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(ClaudeTranscript, GivesItsPatchesHoweverTheOutputIsCut) {
  const auto name = GetParam();
  const bool amp = name.starts_with("amp");
  const auto input = read_transcript_file(kTranscripts / (name + ".jsonl"));
  const auto expected_path = kTranscripts / (name + ".expected");
  ASSERT_FALSE(input.empty()) << name;
  // ZQ_WRITE_TRANSCRIPTS=1 writes the expected patches anew, to be read over by hand.
  if (std::getenv("ZQ_WRITE_TRANSCRIPTS")) std::ofstream(expected_path) << normalize_stored({input}, amp);
  const auto expected = read_transcript_file(expected_path);
  ASSERT_FALSE(expected.empty()) << expected_path;
  for (const auto& [how, cut] : logs::test::transcript_chunkings()) EXPECT_EQ(normalize_stored(cut(input), amp), expected) << name << ", " << how;
  EXPECT_EQ(normalize_live(transcript_chunks(input, 5), amp), expected) << name << ", live";
}

INSTANTIATE_TEST_SUITE_P(Transcripts, ClaudeTranscript,
                         ::testing::Values("streamed_then_final", "stopped_before_final", "raw_lines", "tools", "amp"));

TEST(ClaudeNormalizeLogs, StandardErrorAndOutputShareTheIndexesAfterTheStoredEntries) {
  auto store = utils::MsgStore::create();
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      4, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  store->push(utils::LogMsg::stderr_text("[WARN] Fast mode requires the native binary\n\x1b[31mboom\x1b[0m\n"));
  store->push(utils::LogMsg::stdout_text(
      R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hi"}]},"session_id":"s"})"
      "\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  ClaudeCode{}.normalize_logs(store, kTranscriptWorktree, io.get_executor());
  io.run();

  std::map<std::uint64_t, std::string> entries;
  for (const auto& msg : store->get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = logs::extract_normalized_entry_from_patch(*patch))
        entries[entry->first] = utils::json::to_json(entry->second.entry_type) + " " + entry->second.content;
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[4], R"({"type":"user_message"} earlier)");
  const std::set<std::string> later{entries[5], entries[6]};
  EXPECT_EQ(later, (std::set<std::string>{R"({"type":"assistant_message"} Hi)",
                                          R"({"type":"error_message","error_type":{"type":"other"}} boom
)"}));
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
