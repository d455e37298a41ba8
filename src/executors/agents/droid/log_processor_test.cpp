/*
 * Checks the Droid normalizer from both ends. Stored transcripts go through Droid::normalize_logs
 * as a whole, while small hand-written inputs test the stderr cleaning, the patch paths and the
 * refused apply-patch results on their own. The stderr case takes its clock from the same chunks
 * as its store, so the splitting follows the times in the table.
 */
#include "executors/agents/droid/log_processor.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "executors/agents/droid/config.h"
#include "executors/logs/test_entries.h"
#include "executors/logs/test_timed_chunks.h"
#include "tests/support/log_capture.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"

namespace zq::executors::agents::droid {
namespace {

// The build must define this macro; there is no fallback here.
const std::filesystem::path kDroidTranscripts = ZQ_DROID_TRANSCRIPTS;

// The worktree affects the expected output, since file paths in tool calls are made relative to
// it.
void normalize_droid_transcript(const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  Droid{}.normalize_logs(store, "/work/repo", ex);
}

class DroidTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(DroidTranscript, GivesItsPatchesHoweverTheOutputIsCut) {
  test::expect_transcript(kDroidTranscripts, GetParam(), normalize_droid_transcript);
}

// A new transcript runs only once its name is added here.
INSTANTIATE_TEST_SUITE_P(Transcripts, DroidTranscript, ::testing::Values("events", "final_first", "system_only", "tools"));

TEST(DroidNormalizeLogs, StandardErrorIsCleanedAndSplitAtTwoSecondGaps) {
  using namespace std::chrono_literals;
  // The steps from 500 to 3000 ms and from 3500 to 6000 ms are 2.5 seconds long and start new
  // entries; the 500 ms steps do not. "warn: thr" and "ee" check a line cut between chunks.
  const logs::test::TimedChunk chunks[] = {
      {0ms, "warn: one\n"},
      {500ms, "\x1b[31mError fetching session abc-123\x1b[0m\nwarn: two\n"},
      {3000ms, "\x1b[33mwarn: thr"},
      {3500ms, "ee\x1b[0m\nError fetching session xyz\n"},
      {6000ms, "error fetching session lower\nError fetching sessions plural\nError fetching session"},
  };
  const auto store = logs::test::stderr_store(chunks);
  boost::asio::io_context io;
  // A fresh provider starts the numbering at 0, which the expected keys rely on.
  normalize_droid_logs(store, "/work/repo", logs::EntryIndexProvider(), io.get_executor(), logs::test::chunk_clock(chunks));
  io.run();
  EXPECT_EQ(logs::test::entries_of(*store),
            (std::map<std::uint64_t, std::string>{
                {0, R"({"type":"error_message","error_type":{"type":"other"}} warn: one
warn: two
)"},
                {1, R"({"type":"error_message","error_type":{"type":"other"}} warn: three
)"},
                // A last line never ended is shown as it stands.
                {2, R"({"type":"error_message","error_type":{"type":"other"}} error fetching session lower
Error fetching sessions plural
Error fetching session)"}}));
}

// The last element has the full prefix but no line feed, so it must survive.
TEST(DroidNormalizeLogs, CleaningEmptiesOnlyWholeSessionFetchErrors) {
  std::vector<std::string> lines{"\x1b[2mError fetching session 1\x1b[0m\n", "Error fetching sessions\n",
                                 "error fetching session 2\n", "\x1b[1mplain\x1b[0m\n", "Error fetching session 3"};
  clean_droid_stderr_lines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Error fetching sessions\n", "error fetching session 2\n",
                                             "plain\n", "Error fetching session 3"}));
}

TEST(DroidNormalizeLogs, PatchPathsAndUnusableApplyPatchResults) {
  const std::pair<const char*, const char*> paths[] = {
      {"*** Begin Patch\n*** Update File: src/a.rs\n@@\n", "src/a.rs"},
      {"*** Delete File: x\n*** Add File:  b.rs :tail\n*** Update File: c.rs", "b.rs"},
      {"*** Delete File: x\n", ""},
      {" *** Update File: indented\n", ""},
  };
  for (const auto& [patch, path] : paths) EXPECT_EQ(extract_patch_file_path(patch), path) << patch;

  test::LogCapture logs;
  // ordered_json built from a C string holds that text and does not parse it, so this reaches the
  // string branch.
  EXPECT_FALSE(parse_apply_patch_result(utils::json::Value(nlohmann::ordered_json("{broken")), "/w"));
  EXPECT_FALSE(parse_apply_patch_result(utils::json::Value(nlohmann::ordered_json(7)), "/w"));
  EXPECT_FALSE(parse_apply_patch_result(utils::json::Value(nlohmann::ordered_json("[1]")), "/w"));
  // "[1]" is refused too but logs nothing, so the count stays at one.
  EXPECT_EQ(logs.count("Failed to parse apply_patch result string as JSON error="), 1);
  EXPECT_EQ(logs.count("apply_patch result is neither object nor string value_type=number"), 1);
}

}  // namespace
}  // namespace zq::executors::agents::droid
