/*
 * Checks the session history against real files in a temporary home directory, comparing the exact
 * bytes left on disk after appends and forks. The fixture points HOME at that directory before it
 * creates the manager, so the files land there. A last test without the fixture covers a store
 * that can't be created.
 */
#include "executors/agents/acp/session_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::executors::agents::acp {
namespace {

namespace fs = std::filesystem;

// The members depend on their order: the directory must exist before HOME names it, and HOME must
// be set before create() looks up the home directory.
class AcpHistory : public ::testing::Test {
 protected:
  // A file that can't be opened reads as "", so this doesn't tell a missing history from an empty
  // one.
  std::string file(const std::string& id) const {
    std::ifstream in(manager_.base_dir() / (id + ".jsonl"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir home_;
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  SessionManager manager_ = SessionManager::create("gemini_sessions").value();
};

TEST_F(AcpHistory, EachEventIsStoredInItsHistoryForm) {
  // Each pair is a raw line and the line expected in the file; "" means that nothing may be
  // written.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"User":"Fix it."})", R"({"user":"Fix it."})"},
      {R"({"user":"Fix it."})", ""},
      {R"({"Message":{"type":"text","text":"Hi"}})", R"({"assistant":"Hi"})"},
      {R"({"Thought":{"type":"text","text":"Hmm"}})", R"({"thinking":"Hmm"})"},
      {R"({"Message":{"type":"image","mimeType":"image/png","data":"AA=="}})",
       R"({"Message":{"type":"image","mimeType":"image/png","data":"AA=="}})"},
      {R"({"RequestPermission":{"sessionId":"s","toolCall":{"toolCallId":"t","title":"ls"},"options":[]}})",
       R"({"ToolUpdate":{"toolCallId":"t","title":"ls"}})"},
      {R"({"ApprovalResponse":{"tool_call_id":"t","status":{"status":"denied","reason":" no "}}})",
       R"({"ApprovalResponse":{"tool_call_id":"t","status":{"status":"denied","reason":" no "}}})"},
      {R"({"CurrentMode":"code"})", R"({"CurrentMode":"code"})"},
      {R"({"SessionStart":"s"})", ""},
      {R"({"Done":"\"end_turn\""})", ""},
      {R"({"Error":"boom"})", ""},
      {R"({"Other":{"sessionId":"s","update":{"sessionUpdate":"current_mode_update"}}})", ""},
      {"not json", ""},
  };
  for (const auto& [line, stored] : cases) {
    // Appends add up, so without this removal each case would also find the lines stored by the
    // cases before it.
    fs::remove(manager_.base_dir() / "s.jsonl");
    ASSERT_TRUE(manager_.append_raw_line("s", line)) << line;
    EXPECT_EQ(file("s"), stored.empty() ? "" : stored + "\n") << line;
  }
}

TEST_F(AcpHistory, MissingHistoriesReadEmptyAndForkEmpty) {
  EXPECT_EQ(manager_.base_dir(), home_.path() / ".zelqo" / "gemini_sessions");
  EXPECT_EQ(manager_.read_session_raw("none").value(), "");
  const auto prompt = manager_.generate_resume_prompt("none", "Go on.").value();
  // The empty history leaves its place between the line feeds, so the request heading follows
  // directly.
  EXPECT_NE(prompt.find("The following is the conversation history from this session:\n\n\n=== CURRENT REQUEST ===\nGo on.\n\n"),
            std::string::npos)
      << prompt;

  // Old content in the target shows that a fork replaces it and doesn't append to it.
  std::ofstream(manager_.base_dir() / "target.jsonl") << "old\n";
  ASSERT_TRUE(manager_.fork_session("none", "target"));
  EXPECT_EQ(file("target"), "");

  ASSERT_TRUE(manager_.append_raw_line("source", R"({"User":"a"})"));
  std::ofstream(manager_.base_dir() / "target.jsonl") << "old\n";
  ASSERT_TRUE(manager_.fork_session("source", "target"));
  EXPECT_EQ(file("target"), "{\"user\":\"a\"}\n");
  EXPECT_EQ(file("source"), "{\"user\":\"a\"}\n");
}

// Ids name files: anything but a plain name is refused before a path is made.
TEST_F(AcpHistory, OnlyPlainSessionIdsNameFiles) {
  for (const std::string& id : std::vector<std::string>{"s-1", "a_b.c", "0f1e2d3c-aaaa-4bbb-8ccc-000000000000", std::string(128, 'x')})
    EXPECT_TRUE(is_valid_session_id(id)) << id;
  // The last id has 129 characters, one over the limit that the list above just reaches with 128.
  for (const std::string& id : std::vector<std::string>{"", "../x", ".hidden", "a/b", "a b", "é", std::string(129, 'x')}) {
    EXPECT_FALSE(is_valid_session_id(id)) << id;
    EXPECT_EQ(manager_.append_raw_line(id, R"({"User":"a"})").error().message, "invalid session id");
    EXPECT_FALSE(manager_.read_session_raw(id));
    EXPECT_FALSE(manager_.fork_session("s", id));
  }
  // This is where "../x" would have led from the gemini_sessions directory.
  EXPECT_FALSE(fs::exists(home_.path() / ".zelqo" / "x.jsonl"));
}

TEST(AcpHistoryStore, AFileWhereTheDirectoryGoesFailsTheStore) {
  test::TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is in place before
  // create() needs a directory of that name.
  std::ofstream(dir / ".zelqo") << "a file";
  test::ScopedEnv home("HOME", dir.path().c_str());
  EXPECT_FALSE(SessionManager::create("gemini_sessions"));
}

}  // namespace
}  // namespace zq::executors::agents::acp
