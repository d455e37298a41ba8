#include "executors/agents/cursor_agent/log_processor.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "executors/agents/cursor_agent/config.h"
#include "executors/logs/patch.h"
#include "executors/logs/test_entries.h"
#include "executors/logs/test_timed_chunks.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"

namespace zq::executors::agents::cursor_agent {
namespace {

namespace fs = std::filesystem;

const fs::path kCursorTranscripts = ZQ_CURSOR_TRANSCRIPTS;

void normalize_cursor_transcript(const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  CursorAgent{}.normalize_logs(store, "/work/repo", ex);
}

class CursorTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(CursorTranscript, GivesItsPatchesHoweverTheOutputIsCut) {
  test::expect_transcript(kCursorTranscripts, GetParam(), normalize_cursor_transcript);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, CursorTranscript, ::testing::Values("runs", "tools"));

using logs::test::entries_of;

TEST(CursorNormalizeLogs, StandardErrorGivesErrorsAndTheLoginMessageAfterTheStoredEntries) {
  auto store = utils::MsgStore::create();
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      2, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  store->push(utils::LogMsg::stderr_text("\x1b[31m" + std::string(kCursorAuthRequired) + "\x1b[0m\n"));
  store->push(utils::LogMsg::stderr_text("warn: one\n"));
  store->push(utils::LogMsg::stderr_text("\x1b[33mwarn: two\x1b[0m\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  CursorAgent{}.normalize_logs(store, "/work/repo", io.get_executor());
  io.run();
  EXPECT_EQ(entries_of(*store),
            (std::map<std::uint64_t, std::string>{
                {2, R"({"type":"user_message"} earlier)"},
                {3, R"({"type":"error_message","error_type":{"type":"setup_required"}} )" +
                        std::string(kCursorAuthRequired) + "\n"},
                {4, R"({"type":"error_message","error_type":{"type":"other"}} warn: one
warn: two
)"}}));
}

TEST(CursorNormalizeLogs, StandardErrorStartsANewEntryAfterAPauseOfTwoSeconds) {
  using namespace std::chrono_literals;
  const logs::test::TimedChunk chunks[] = {
      {0ms, "warn: one\n"},
      {1999ms, "\x1b[33mwarn: two\x1b[0m\n"},
      {3999ms, "warn: thr"},
      {4500ms, "ee\n"},
      {9000ms, "warn: four"},
  };
  const auto store = logs::test::stderr_store(chunks);
  boost::asio::io_context io;
  normalize_cursor_logs(store, "/work/repo", logs::EntryIndexProvider(), io.get_executor(), logs::test::chunk_clock(chunks));
  io.run();
  EXPECT_EQ(entries_of(*store), (std::map<std::uint64_t, std::string>{
                                    {0, R"({"type":"error_message","error_type":{"type":"other"}} warn: one
warn: two
)"},
                                    {1, R"({"type":"error_message","error_type":{"type":"other"}} warn: three
)"},
                                    {2, R"({"type":"error_message","error_type":{"type":"other"}} warn: four)"}}));
}

TEST(CursorNormalizeLogs, OutputCombinesTrimmedStreams) {
  using O = std::optional<std::string>;
  const std::tuple<O, O, O> cases[] = {
      {O(), O(), O()},
      {O(" a "), O(), O(" a ")},
      {O("  "), O(), O()},
      {O(), O("e\n"), O("e\n")},
      {O(" \n"), O(" e "), O(" e ")},
      {O(" o "), O(""), O(" o ")},
      {O(" o "), O(" e "), O("STDOUT:\no\n\nSTDERR:\ne")},
  };
  for (const auto& [out, err, combined] : cases)
    EXPECT_EQ(combine_cursor_output(out, err), combined) << out.value_or("-") << "|" << err.value_or("-");
}

}  // namespace
}  // namespace zq::executors::agents::cursor_agent
