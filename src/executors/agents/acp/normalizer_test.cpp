/*
 * Runs the normalizer over recorded agent output and compares the conversation that lands in the
 * message store. The transcript cases turn a .jsonl input into patches and match them with the
 * .expected text beside it, both live and replayed, for each way of cutting the input. The
 * standard-error cases go through an agent's own normalize_logs instead, with the store filled and
 * finished beforehand, so that running the io_context to its end leaves the whole result to read.
 */
#include "executors/agents/acp/normalizer.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "executors/agents/copilot/config.h"
#include "executors/agents/gemini/config.h"
#include "executors/agents/qwen_code/config.h"
#include "executors/logs/patch.h"
#include "executors/logs/test_entries.h"
#include "tests/support/transcript.h"
#include "utils/async/msg_store.h"

namespace zq::executors::agents::acp {
namespace {

namespace fs = std::filesystem;

// ZQ_ACP_TRANSCRIPTS is a macro the build has to define as the path of the transcript directory;
// without it this does not compile.
const fs::path kTranscripts = ZQ_ACP_TRANSCRIPTS;
constexpr std::string_view kTranscriptWorktree = "/work/repo";

// Fits the normalizer to the (store, executor) shape the transcript helpers call, with one fixed
// worktree for every run. The pattern list is empty, so no standard-error line is suppressed here.
void acp_start(const std::shared_ptr<utils::MsgStore>& store, const utils::Executor& ex) {
  normalize_logs_with_suppressed_stderr_patterns(store, kTranscriptWorktree, {}, ex);
}

// The parameter is the stem of a file pair: "streaming" stands for streaming.jsonl and
// streaming.expected.
class AcpTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(AcpTranscript, GivesItsPatchesLiveAndReplayedHoweverTheOutputIsCut) {
  const auto name = GetParam();
  const auto input = test::read_transcript_file(kTranscripts / (name + ".jsonl"));
  const auto expected_path = kTranscripts / (name + ".expected");
  ASSERT_FALSE(input.empty()) << name;
  // ZQ_WRITE_TRANSCRIPTS=1 writes the expected patches anew, to be read over by hand.
  if (std::getenv("ZQ_WRITE_TRANSCRIPTS")) std::ofstream(expected_path) << test::normalize_stored({input}, acp_start);
  // Read only after the optional rewrite, whose temporary stream has flushed and closed the file
  // by the end of its statement. A rewriting run still tests something: the text comes from the
  // uncut, replayed input, and the live and cut runs below must equal it.
  const auto expected = test::read_transcript_file(expected_path);
  // An empty expectation would match a normalizer that produces nothing, so it fails here at once.
  ASSERT_FALSE(expected.empty()) << expected_path;
  for (const auto& [how, cut] : test::transcript_cuts()) {
    EXPECT_EQ(test::normalize_live(cut(input), acp_start), expected) << name << ", " << how << ", live";
    EXPECT_EQ(test::normalize_stored(cut(input), acp_start), expected) << name << ", " << how << ", replayed";
  }
}

// A new transcript needs its stem in this list as well as its .jsonl file.
INSTANTIATE_TEST_SUITE_P(Transcripts, AcpTranscript,
                         ::testing::Values("streaming", "notices", "tool_call_merge", "tool_kinds", "approvals",
                                           "reply_ends"));

using logs::test::entries_of;

template <class Agent>
std::map<std::uint64_t, std::string> normalized_by(const Agent& agent, const std::string& stderr_text) {
  // This pointer has to outlive io.run(): the tasks hold the store only weakly and would end with
  // it.
  auto store = utils::MsgStore::create();
  store->push(utils::LogMsg::stderr_text(stderr_text));
  // The tasks end at this message, so it is stored before they start and io.run() can return once
  // they have read up to it.
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  agent.normalize_logs(store, fs::path(kTranscriptWorktree), io.get_executor());
  io.run();
  return entries_of(*store);
}

// entries_of renders an entry as its type in JSON, a space and its content, which makes this the
// prefix of each expected error entry.
constexpr std::string_view kErrorType = R"({"type":"error_message","error_type":{"type":"other"}})";

// What Gemini CLI writes at the start of every run, before any error.
constexpr std::string_view kGeminiNotices =
    "Warning: --allowed-tools cli argument and tools.allowed in settings.json are deprecated and will be removed in "
    "1.0: Migrate to Policy Engine: https://geminicli.com/docs/core/policy-engine/\n"
    "YOLO mode is enabled. All tool calls will be automatically approved.\n"
    "Approval mode overridden to \"default\" because the current folder is not trusted.\n"
    "Skipping project agents due to untrusted folder. To enable, ensure that the project root is trusted.\n"
    "Ripgrep is not available. Falling back to GrepTool.\n"
    "Project hooks disabled because the folder is not trusted.\n"
    "Loaded cached credentials.\n"
    "[Routing] Classifier selected unavailable model gemini-3-pro-preview (quota). Bypassing.\n"
    "Language.query is deprecated. Use new Query(language, source) instead.\n"
    "[STARTUP] Phase 'cli_startup' was started but never ended. Skipping metrics.\n"
    "Could not find promptId in context for classifier-router. This is unexpected. Using a fallback ID: "
    "classifier-router-fallback-1798494406056-44ea0fa50b33f\n";

TEST(AcpStandardError, GeminiNoiseLinesAreDroppedAndTheOthersKept) {
  // Both lines after the notices must survive. The first also shows that colour codes are
  // stripped; the second contains "is deprecated", like one of the notices, so a pattern cut down
  // to those words would fail here.
  const std::string noisy =
      std::string(kGeminiNotices) + "\x1b[31mQuota exceeded\x1b[0m\nModel gemini-1.5-pro is deprecated and gone.\n";
  const auto gemini = normalized_by(gemini::Gemini{}, noisy);
  // Kept lines that follow each other share one entry, and with nothing stored before it that
  // entry gets index 0.
  EXPECT_EQ(gemini, (std::map<std::uint64_t, std::string>{
                        {0, std::string(kErrorType) + " Quota exceeded\nModel gemini-1.5-pro is deprecated and gone.\n"}}));
  EXPECT_TRUE(normalized_by(gemini::Gemini{}, std::string(kGeminiNotices) + "\n \n").empty())
      << "notices and blank lines alone show nothing";
  // Only Gemini CLI's own lines are noise; a differently cased one is not.
  EXPECT_EQ(normalized_by(gemini::Gemini{}, "yolo mode is enabled. All tool calls will be automatically approved.\n"),
            (std::map<std::uint64_t, std::string>{
                {0, std::string(kErrorType) + " yolo mode is enabled. All tool calls will be automatically approved.\n"}}));
  const auto qwen = normalized_by(qwen_code::QwenCode{}, noisy);
  // Stops the test before at(0), which would throw on an empty map.
  ASSERT_EQ(qwen.size(), 1u);
  EXPECT_NE(qwen.at(0).find("YOLO mode is enabled."), std::string::npos);
  EXPECT_EQ(normalized_by(copilot::Copilot{}, noisy), qwen);
  // Qwen Code's own notice of a slow event loop is dropped, its errors kept.
  EXPECT_EQ(normalized_by(qwen_code::QwenCode{}, "[perf] acp agent event loop stall: max=3682.598911ms\nQuota exceeded\n"),
            (std::map<std::uint64_t, std::string>{{0, std::string(kErrorType) + " Quota exceeded\n"}}));
}

TEST(AcpStandardError, ErrorAndEventEntriesShareOneProviderAfterTheStoredEntries) {
  auto store = utils::MsgStore::create();
  // The stored entry has index 4, so the shared provider has to go on from 5.
  store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(
      4, logs::NormalizedEntry{std::nullopt, logs::entry_type::UserMessage{}, "earlier", std::nullopt})});
  store->push(utils::LogMsg::stdout_text(R"({"Message":{"type":"text","text":"Hi"}})" "\n"));
  store->push(utils::LogMsg::stderr_text("first problem\n"));
  store->push(utils::LogMsg::stdout_text(R"({"Done":"\"end_turn\""})" "\n" R"({"Message":{"type":"text","text":"Again"}})"
                                         "\n" R"({"Error":"turn failed"})" "\n"));
  store->push(utils::LogMsg::finished());
  boost::asio::io_context io;
  gemini::Gemini{}.normalize_logs(store, fs::path(kTranscriptWorktree), io.get_executor());
  io.run();

  const auto entries = entries_of(*store);
  // The output and error tasks may take their indexes in either order, so the contents are
  // compared as a set and the indexes only by their lower bound.
  std::set<std::string> later;
  for (const auto& [index, entry] : entries) {
    if (index == 4) continue;
    EXPECT_GE(index, 5u);
    later.insert(entry);
  }
  // One stored entry plus four new ones. Had both tasks taken the same index, one entry would
  // replace the other and the count would fall short. "Done" ends the first message, which is why
  // "Again" gets its own entry instead of growing "Hi".
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(later, (std::set<std::string>{R"({"type":"assistant_message"} Hi)", R"({"type":"assistant_message"} Again)",
                                          std::string(kErrorType) + " turn failed",
                                          std::string(kErrorType) + " first problem\n"}));
}

}  // namespace
}  // namespace zq::executors::agents::acp
