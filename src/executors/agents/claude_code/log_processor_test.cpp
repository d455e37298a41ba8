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
#include "utils/msg_store.h"
#include "utils/stream_lines.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace fs = std::filesystem;

const fs::path kTranscripts = ZQ_CLAUDE_TRANSCRIPTS;
constexpr std::string_view kTranscriptWorktree = "/work/repo";

std::string read_transcript_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the processor pushed, one line per message: the patch's operations
// as compact JSON, "session_id <id>" or "message_id <id>".
std::string pushed_by_processor(const utils::MsgStore& store) {
  std::string out;
  for (const auto& msg : store.get_history()) {
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>()) out += patch->operations->dump() + "\n";
    else if (const auto* session = msg.as<utils::LogMsg::SessionId>()) out += "session_id " + session->id + "\n";
    else if (const auto* message = msg.as<utils::LogMsg::MessageId>()) out += "message_id " + message->id + "\n";
  }
  return out;
}

using TranscriptChunker = std::function<std::vector<std::string>(const std::string&)>;

std::vector<std::string> transcript_chunks(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

// Every line feed arrives at the start of the next chunk.
std::vector<std::string> cut_before_line_feeds(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = text.find('\n', 1); at != std::string::npos; at = text.find('\n', at + 1)) {
    out.push_back(text.substr(start, at - start));
    start = at;
  }
  out.push_back(text.substr(start));
  return out;
}

const std::pair<const char*, TranscriptChunker> kChunkings[] = {
    {"whole", [](const std::string& t) { return std::vector<std::string>{t}; }},
    {"bytes", [](const std::string& t) { return transcript_chunks(t, 1); }},
    {"sevens", [](const std::string& t) { return transcript_chunks(t, 7); }},
    {"line feeds late", cut_before_line_feeds},
};

// A stored log: the output is in the store's history before normalizing.
std::shared_ptr<utils::MsgStore> normalized_store(const std::vector<std::string>& chunks, bool amp) {
  auto store = utils::MsgStore::create();
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  ClaudeLogProcessor::process_logs(store, kTranscriptWorktree, logs::EntryIndexProvider(), amp, io.get_executor());
  io.run();
  return store;
}

std::string normalize_stored(const std::vector<std::string>& chunks, bool amp) {
  return pushed_by_processor(*normalized_store(chunks, amp));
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
  return pushed_by_processor(*store);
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
  for (const auto& [how, cut] : kChunkings) EXPECT_EQ(normalize_stored(cut(input), amp), expected) << name << ", " << how;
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

TEST(ClaudeNormalizeLogs, AnOverlongLineIsShownInPieces) {
  const std::string line(utils::kMaxLineBytes + 100, 'x');
  std::vector<std::string> chunks = transcript_chunks(line + "\n", 4096);
  chunks.push_back(
      R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hi"}]},"session_id":"s"})"
      "\n");
  std::vector<std::string> shown;
  for (const auto& msg : normalized_store(chunks, false)->get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = logs::extract_normalized_entry_from_patch(*patch)) shown.push_back(entry->second.content);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].size(), utils::kMaxLineBytes);
  EXPECT_EQ(shown[1], std::string(100, 'x'));
  EXPECT_EQ(shown[2], "Hi");
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
