/*
 * Runs the normalizers over message stores and checks the conversation patches they push back.
 * Recorded transcripts go through the shared transcript harness, while the two written-out cases
 * fill a store themselves. Those push Finished before any task starts, so the tasks work from
 * history alone and io.run() returns once they have ended; only then is the history read.
 */
#include "executors/agents/claude_code/log_processor.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "executors/agents/claude_code/config.h"
#include "executors/logs/patch.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"
#include "utils/async/stream_lines.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;

const fs::path kTranscripts = ZQ_CLAUDE_TRANSCRIPTS;
constexpr std::string_view kTranscriptWorktree = "/work/repo";

test::StartNormalizer claude_normalizer(bool amp) {
  return [amp](const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
    ClaudeLogProcessor::process_logs(store, kTranscriptWorktree, logs::EntryIndexProvider(), amp, ex);
  };
}

class ClaudeTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(ClaudeTranscript, GivesItsPatchesHoweverTheOutputIsCut) {
  // The transcript's name picks the dialect: "amp" starts with the prefix and runs with the flag
  // set, "tools" without it.
  const auto name = GetParam();
  test::expect_transcript(kTranscripts, name, claude_normalizer(name.starts_with("amp")));
}

INSTANTIATE_TEST_SUITE_P(Transcripts, ClaudeTranscript,
                         ::testing::Values("streamed_then_final", "stopped_before_final", "raw_lines", "tools", "amp",
                                           "newer_lines", "denied_calls"));

TEST(ClaudeNormalizeLogs, StandardErrorAndOutputShareTheIndexesAfterTheStoredEntries) {
  auto store = utils::MsgStore::create();
  // Index 4 is taken before the tasks start, so the shared provider has to go on from 5, not from
  // 0.
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      4, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  // Two lines go in, but the first is dropped and the second loses its colour escapes, leaving one
  // error entry, "boom" with its newline.
  store->push(utils::LogMsg::stderr_text("[WARN] Fast mode requires the native binary\n\x1b[31mboom\x1b[0m\n"));
  store->push(utils::LogMsg::stdout_text(
      R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hi"}]},"session_id":"s"})"
      "\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  ClaudeCode{}.normalize_logs(store, kTranscriptWorktree, io.get_executor());
  io.run();

  // Keyed by entry index, so a later patch for the same index replaces the earlier one.
  std::map<std::uint64_t, std::string> entries;
  for (const auto& msg : store->get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = logs::extract_normalized_entry_from_patch(*patch))
        entries[entry->first] = utils::json::to_json(entry->second.entry_type) + " " + entry->second.content;
  // Checked before the lookups below, because operator[] would add a blank entry for a missing
  // index.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[4], R"({"type":"user_message"} earlier)");
  // Either task may draw index 5 first, so the two entries are compared as a set.
  const std::set<std::string> later{entries[5], entries[6]};
  EXPECT_EQ(later, (std::set<std::string>{R"({"type":"assistant_message"} Hi)",
                                          R"({"type":"error_message","error_type":{"type":"other"}} boom
)"}));
}

TEST(ClaudeNormalizeLogs, AnOverlongLineIsShownInPieces) {
  // At 100 bytes over the limit, the line must come out as one piece of kMaxLineBytes and one of
  // 100, and the JSON line after it must still parse.
  const std::string line(utils::kMaxLineBytes + 100, 'x');
  std::vector<std::string> chunks = test::transcript_chunks(line + "\n", 4096);
  chunks.push_back(
      R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hi"}]},"session_id":"s"})"
      "\n");
  auto store = utils::MsgStore::create();
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  claude_normalizer(false)(store, io.get_executor());
  io.run();
  std::vector<std::string> shown;
  for (const auto& msg : store->get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = logs::extract_normalized_entry_from_patch(*patch)) shown.push_back(entry->second.content);
  // Stops the test here on a wrong count, since the checks below index into the vector.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].size(), utils::kMaxLineBytes);
  EXPECT_EQ(shown[1], std::string(100, 'x'));
  EXPECT_EQ(shown[2], "Hi");
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
