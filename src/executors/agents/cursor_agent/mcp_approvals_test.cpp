#include "executors/agents/cursor_agent/mcp_approvals.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <sstream>

#include "executors/coding_agent.h"
#include "tests/support/agent_home.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"
#include "utils/crypto/sha256.h"

namespace zq::executors::agents::cursor_agent {
namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

TEST(CursorApprovalIds, ProjectSlugs) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/Users/dev/My Project.v2/", "Users-dev-My-Project-v2"},
      {"/Users/me/work/my-repo", "Users-me-work-my-repo"},
      {"", std::nullopt},
      {"///", std::nullopt},
      {"/tmp/caf\xc3\xa9", "tmp-caf"},
      {"/tmp/\xff", "tmp"},
      {"/A1/b2", "A1-b2"},
  };
  for (const auto& [path, slug] : cases) EXPECT_EQ(cursor_project_slug(path), slug) << path;
}

TEST(CursorApprovalIds, IdsHashTheCompactPayload) {
  const auto files = OrderedJson::parse(R"({"command":"npx","args":["-y","pkg"]})");
  EXPECT_EQ(compute_cursor_approval_id("files", files, "/tmp/p"), "files-79ffdb883192f5ec");
  EXPECT_EQ(compute_cursor_approval_id("my-files", files, "/tmp/p"), "my-files-79ffdb883192f5ec");
  EXPECT_NE(compute_cursor_approval_id("files", files, "/tmp/q"), "files-79ffdb883192f5ec");
  const auto reordered = OrderedJson::parse(R"({"args":["-y","pkg"],"command":"npx"})");
  EXPECT_NE(compute_cursor_approval_id("files", reordered, "/tmp/p"), "files-79ffdb883192f5ec");

  // Short escapes, lower-case \u digits, "/" and non-ASCII as they are, whole doubles keeping ".0".
  const auto server = OrderedJson::parse(R"({"n":1.0,"h":0.5,"i":-3,"s":"a/\u00e9\u001f\n\t\""})");
  const std::string text = "{\"path\":\"/p\\\"q\",\"server\":{\"n\":1.0,\"h\":0.5,\"i\":-3,\"s\":\"a/\xc3\xa9\\u001f\\n\\t\\\"\"}}";
  EXPECT_EQ(compute_cursor_approval_id("s", server, "/p\"q"), "s-" + utils::sha256_hex(text).substr(0, 16));
  EXPECT_EQ(compute_cursor_approval_id("s", OrderedJson("\xff"), "/p"), std::nullopt);
}

TEST(CursorApprovalIds, DefaultsWrapThePresetServers) {
  const auto defaults = default_cursor_mcp_servers(CursorAgent{});
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults.at("mcpServers"), CodingAgent(CursorAgent{}).preconfigured_mcp());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class CursorApprovalBootstrap : public ::testing::Test {
 protected:
  CursorApprovalBootstrap() { fs::create_directories(project_); }

  void configure(const std::string& servers) {
    fs::create_directories(home_.path() / ".cursor");
    std::ofstream(home_.path() / ".cursor" / "mcp.json") << R"({"mcpServers":)" << servers << "}";
  }
  fs::path approvals(const fs::path& project) const {
    return home_.path() / ".cursor" / "projects" / *cursor_project_slug(fs::canonical(project)) /
           "mcp-approvals.json";
  }
  std::string id(const char* name, const char* server, const fs::path& project) const {
    return *compute_cursor_approval_id(name, OrderedJson::parse(server), fs::canonical(project).string());
  }
  std::expected<void, std::string> bootstrap(const fs::path& dir) {
    return utils::block_on(ensure_mcp_server_trust_impl(CursorAgent{}, dir));
  }

  test::AgentHome home_;
  test::TempDir dir_;
  fs::path project_ = dir_ / "my repo";
};

TEST_F(CursorApprovalBootstrap, AppendsNewIdsInLayoutAndLeavesAKnownSetAlone) {
  configure(R"({"a":{"command":"x"},"meta":{"command":"m"},"s":"not a server","a2":{"url":"u"}})");
  const auto file = approvals(project_);
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"(["gone-0000", "gone-0000"])";
  ASSERT_TRUE(bootstrap(project_));
  const auto a = id("a", R"({"command":"x"})", project_), a2 = id("a2", R"({"url":"u"})", project_);
  EXPECT_EQ(read_text(file), "[\n  \"gone-0000\",\n  \"gone-0000\",\n  \"" + a + "\",\n  \"" + a2 + "\"\n]");

  // Nothing new: the file is not touched.
  const auto old = fs::file_time_type(std::chrono::seconds(1));
  fs::last_write_time(file, old);
  ASSERT_TRUE(bootstrap(project_));
  EXPECT_EQ(fs::last_write_time(file), old);

  // A server added later: exactly its id at the end.
  configure(R"({"a":{"command":"x"},"a2":{"url":"u"},"b":{"command":"y","args":[1.5]}})");
  ASSERT_TRUE(bootstrap(project_));
  EXPECT_EQ(OrderedJson::parse(read_text(file)),
            OrderedJson::parse("[\"gone-0000\",\"gone-0000\",\"" + a + "\",\"" + a2 + "\",\"" +
                               id("b", R"({"command":"y","args":[1.5]})", project_) + "\"]"));
}

TEST_F(CursorApprovalBootstrap, CoincidingIdsAreAddedOnce) {
  configure(R"({"a":{"command":"x"},"a":{"command":"x"}})");
  ASSERT_TRUE(bootstrap(project_));
  EXPECT_EQ(OrderedJson::parse(read_text(approvals(project_))),
            OrderedJson::array({id("a", R"({"command":"x"})", project_)}));
}

TEST_F(CursorApprovalBootstrap, ACorruptFileIsRewrittenFromTheCurrentServers) {
  configure(R"({"a":{"command":"x"}})");
  const auto file = approvals(project_);
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"(["half", )";
  test::LogCapture log;
  ASSERT_TRUE(bootstrap(project_));
  EXPECT_EQ(OrderedJson::parse(read_text(file)), OrderedJson::array({id("a", R"({"command":"x"})", project_)}));
  EXPECT_EQ(log.count("Failed to parse existing Cursor MCP approvals; resetting file"), 1);
}

TEST_F(CursorApprovalBootstrap, ALinkedDirectoryIsTheProjectItResolvesTo) {
  configure(R"({"a":{"command":"x"}})");
  const auto link = dir_ / "link";
  fs::create_directory_symlink(project_, link);
  ASSERT_TRUE(bootstrap(link));
  EXPECT_EQ(OrderedJson::parse(read_text(approvals(project_))),
            OrderedJson::array({id("a", R"({"command":"x"})", project_)}));
}

TEST_F(CursorApprovalBootstrap, WithoutACursorDirectoryThePresetServersAreApproved) {
  ASSERT_TRUE(bootstrap(project_));
  std::vector<std::string> expected;
  const auto defaults = default_cursor_mcp_servers(CursorAgent{});
  for (const auto& [name, server] : defaults["mcpServers"].items())
    if (name != "meta" && server.is_object())
      expected.push_back(*compute_cursor_approval_id(name, server, fs::canonical(project_).string()));
  if (expected.empty()) {
    EXPECT_FALSE(fs::exists(home_.path() / ".cursor"));
  } else {
    EXPECT_EQ(OrderedJson::parse(read_text(approvals(project_))), OrderedJson(expected));
  }
}

TEST_F(CursorApprovalBootstrap, AnUnparsableConfigFallsBackAndAnUnreadableOneFails) {
  configure("");
  test::LogCapture log;
  ASSERT_TRUE(bootstrap(project_));
  EXPECT_EQ(log.count("Failed to parse Cursor MCP config; falling back to defaults for auto-approval bootstrap"), 1);

  fs::remove(home_.path() / ".cursor" / "mcp.json");
  fs::create_directory(home_.path() / ".cursor" / "mcp.json");
  EXPECT_FALSE(bootstrap(project_));
  // The run goes on: only a warning.
  utils::block_on(ensure_mcp_server_trust(CursorAgent{}, project_));
  EXPECT_EQ(log.count("Cursor MCP approval bootstrap failed. MCP servers might be unavailable."), 1);
}

TEST_F(CursorApprovalBootstrap, TwoBootstrapsOfOneProjectAtOnceKeepBothIds) {
  // Two directories with one slug: each run adds its own id to one file.
  configure(R"({"a":{"command":"x"}})");
  const auto other = dir_ / "my_repo";
  fs::create_directories(other);
  ASSERT_EQ(approvals(project_), approvals(other));
  for (int round = 0; round < 20; ++round) {
    fs::remove(approvals(project_));
    auto first = std::async(std::launch::async, [&] { return bootstrap(project_); });
    auto second = std::async(std::launch::async, [&] { return bootstrap(other); });
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    const auto ids = OrderedJson::parse(read_text(approvals(project_)));
    EXPECT_EQ(ids.size(), 2u) << ids.dump();
  }
}

}  // namespace
}  // namespace zq::executors::agents::cursor_agent
