/*
 * Replays recorded agent output through a log normalizer and compares what it pushes with a stored
 * expectation. expect_transcript cuts the input in several ways, runs each through
 * normalize_stored and one more through normalize_live; both reduce the store's history to text
 * with pushed_by_normalizer. One expected file serves all runs, because the result must not depend
 * on where the input was cut.
 */
#include "tests/support/transcript.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include <fstream>
#include <sstream>
#include <thread>

#include "utils/async/msg_store.h"

namespace zq::test {

std::string read_transcript_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, which expect_transcript turns into a
  // failure.
  text << in.rdbuf();
  return text.str();
}

std::string pushed_by_normalizer(const utils::MsgStore& store) {
  std::string out;
  for (const auto& msg : store.get_history()) {
    // Other kinds are skipped, among them the stdout chunks and the finished mark that the test
    // itself pushed into the same store.
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>()) out += patch->operations->dump() + "\n";
    else if (const auto* session = msg.as<utils::LogMsg::SessionId>()) out += "session_id " + session->id + "\n";
    else if (const auto* message = msg.as<utils::LogMsg::MessageId>()) out += "message_id " + message->id + "\n";
  }
  return out;
}

std::vector<std::string> transcript_chunks(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  // `size` must be above zero or `at` never advances. Twelve bytes in fives give pieces of 5, 5
  // and 2.
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

namespace {

std::vector<std::string> transcript_cut_before_line_feeds(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The search starts at 1 so that a leading line feed does not cut off an empty first piece.
  // "a\nb\n" becomes "a", "\nb" and "\n".
  for (auto at = text.find('\n', 1); at != std::string::npos; at = text.find('\n', at + 1)) {
    out.push_back(text.substr(start, at - start));
    start = at;
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

const std::vector<std::pair<std::string, TranscriptCut>>& transcript_cuts() {
  static const std::vector<std::pair<std::string, TranscriptCut>> cuts{
      {"whole", [](const std::string& t) { return std::vector<std::string>{t}; }},
      {"bytes", [](const std::string& t) { return transcript_chunks(t, 1); }},
      {"sevens", [](const std::string& t) { return transcript_chunks(t, 7); }},
      {"line feeds late", transcript_cut_before_line_feeds},
  };
  return cuts;
}

std::string normalize_stored(const std::vector<std::string>& chunks, const StartNormalizer& start) {
  auto store = utils::MsgStore::create();
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  start(store, io.get_executor());
  io.run();
  return pushed_by_normalizer(*store);
}

std::string normalize_live(const std::vector<std::string>& chunks, const StartNormalizer& start) {
  auto store = utils::MsgStore::create();
  boost::asio::io_context io;
  // Keeps run() from returning while the normalizer has nothing queued and the next chunk is still
  // to come.
  auto work = boost::asio::make_work_guard(io);
  start(store, io.get_executor());
  std::thread runner([&] { io.run(); });
  for (const auto& chunk : chunks) store->push(utils::LogMsg::stdout_text(chunk));
  store->push(utils::LogMsg::finished());
  // With the guard gone, run() returns once the normalizer's work is done; joining before the
  // history is read ensures that its last messages are in it.
  work.reset();
  runner.join();
  return pushed_by_normalizer(*store);
}

void expect_transcript(const std::filesystem::path& dir, const std::string& name, const StartNormalizer& start) {
  const auto input = read_transcript_file(dir / (name + ".jsonl"));
  const auto expected_path = dir / (name + ".expected");
  ASSERT_FALSE(input.empty()) << name;
  // The temporary stream closes at the end of this statement, so the read below sees the new file.
  // The other cuts are then still checked against the whole-text result.
  if (std::getenv("ZQ_WRITE_TRANSCRIPTS")) std::ofstream(expected_path) << normalize_stored({input}, start);
  const auto expected = read_transcript_file(expected_path);
  ASSERT_FALSE(expected.empty()) << expected_path;
  for (const auto& [how, cut] : transcript_cuts())
    EXPECT_EQ(normalize_stored(cut(input), start), expected) << name << ", " << how;
  EXPECT_EQ(normalize_live(transcript_chunks(input, 5), start), expected) << name << ", live";
}

}  // namespace zq::test
