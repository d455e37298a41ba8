/*
 * Exercises launching editors, building URLs for SSH setups and merging the extension
 * recommendation into a directory's .vscode/extensions.json. The fixture fills a temporary
 * directory with shell scripts named like editor programs and makes it the whole PATH, so `open`
 * runs a script in place of an installed editor. Each script writes its arguments to a file named
 * after itself, which `launched` waits for and reads back, so a test calls `open` first and
 * `launched` afterwards. File contents are compared byte for byte.
 */
#include "services/app/config/editor/open_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/agent_home.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"

namespace zq::services::config::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a directory without the file ends up with: two-space indent and no newline at the end,
// which matters because comparisons are exact.
constexpr std::string_view kNewFile = "{\n  \"recommendations\": [\n    \"tessaviro.zelqo\"\n  ]\n}";

// A file that is missing or cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Editors on a test PATH that record their arguments, one per line.
class OpenFileTest : public ::testing::Test {
 protected:
  OpenFileTest() {
    for (auto name : {"code", "cursor", "zed", "xed", "idea"}) {
      // With `/tmp/x` as the sole argument the script leaves `/tmp/x` and a newline. A second
      // argument would add a second line, so an exact comparison also proves that nothing else was
      // passed.
      std::ofstream(tools_ / name) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (record_ / name).string() << "'\n";
      fs::permissions(tools_ / name, fs::perms::owner_all);
    }
  }
  // Leaves both SSH fields unset, so the editor is started locally.
  std::expected<std::optional<std::string>, EditorOpenError> open(EditorType type, const fs::path& path,
                                                                  std::optional<std::string> custom = {}) {
    return utils::block_on(open_file({type, std::move(custom), std::nullopt, std::nullopt}, path));
  }
  // The arguments the launcher was started with, once it has run.
  std::string launched(const std::string& name) {
    // The editor is a separate process that may still be starting when `open` returns, so this
    // polls for up to 500 × 10 ms, about 5 s.
    for (int i = 0; i < 500 && !fs::exists(record_ / name); ++i) std::this_thread::sleep_for(10ms);
    // The shell creates the redirect target before printf writes to it, so a file that exists can
    // still be empty for a moment.
    for (int i = 0; i < 100 && slurp(record_ / name).empty(); ++i) std::this_thread::sleep_for(10ms);
    return slurp(record_ / name);
  }

  test::AgentHome home_;
  test::TempDir tools_, record_, work_;
  // Must stay declared after `tools_`: members are built in declaration order and this one reads
  // that directory's path.
  test::ScopedEnv path_{"PATH", tools_.path().c_str()};
};

TEST(RemoteUrl, FollowsTheEditorsUrlForm) {
  test::TempDir dir;
  std::ofstream(dir / "main.rs") << "fn main() {}";
  const auto file = (dir / "main.rs").string();
  const auto folder = dir.path().string();
  struct Case {
    EditorType type;
    std::optional<std::string> user;
    std::string path;
    std::optional<std::string> url;
  };
  // A user, when set, goes before the host as `dev@devbox`. The CURSOR file case ends in `:1:1`
  // while folders get no suffix, and the ZED form adds nothing to a file either.
  for (const auto& c : std::vector<Case>{
           {EditorType::VS_CODE, {}, folder, "vscode://vscode-remote/ssh-remote+devbox" + folder},
           {EditorType::CURSOR, {}, file, "cursor://vscode-remote/ssh-remote+devbox" + file + ":1:1"},
           {EditorType::VS_CODE_INSIDERS, "dev", folder, "vscode-insiders://vscode-remote/ssh-remote+dev@devbox" + folder},
           {EditorType::GOOGLE_ANTIGRAVITY, {}, folder, "antigravity://vscode-remote/ssh-remote+devbox" + folder},
           {EditorType::ZED, {}, file, "zed://ssh/devbox" + file},
           {EditorType::ZED, "dev", folder, "zed://ssh/dev@devbox" + folder},
           {EditorType::XCODE, {}, folder, std::nullopt},
           {EditorType::INTELLI_J, {}, folder, std::nullopt},
           {EditorType::CUSTOM, {}, folder, std::nullopt},
       }) {
    EXPECT_EQ(remote_url({c.type, {}, "devbox", c.user}, c.path), c.url) << c.path;
  }
  // A user without a host is not a remote setup, so there is no URL.
  EXPECT_EQ(remote_url({EditorType::VS_CODE, {}, {}, "dev"}, folder), std::nullopt);
}

TEST_F(OpenFileTest, NewRecommendationFileThenLaunchWithThePathLast) {
  auto r = open(EditorType::CURSOR, work_.path());
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(slurp(work_ / ".vscode/extensions.json"), kNewFile);
  EXPECT_EQ(launched("cursor"), work_.path().string() + "\n");
}

TEST_F(OpenFileTest, ExistingRecommendationFilesAreMergedKeepingTheUsersMembers) {
  struct Case {
    std::string before;
    std::string after;  // empty: the file keeps its bytes
  };
  // The identifier is appended after existing entries, and other members keep their order.
  // Matching is case-sensitive, so `Tessaviro.Zelqo` does not count as present and both end up
  // listed. A `recommendations` value that is not an array is replaced by one, and a `null`
  // document is treated like a new file. A file holding a comment, or an array at the top level,
  // is left alone.
  for (const auto& c : std::vector<Case>{
           {R"({"recommendations": ["ms-python.python"], "unwantedRecommendations": ["x"]})",
            "{\n  \"recommendations\": [\n    \"ms-python.python\",\n    \"tessaviro.zelqo\"\n  ],\n"
            "  \"unwantedRecommendations\": [\n    \"x\"\n  ]\n}"},
           {R"({"recommendations": ["tessaviro.zelqo"]})", ""},
           {R"({"recommendations": ["Tessaviro.Zelqo"]})",
            "{\n  \"recommendations\": [\n    \"Tessaviro.Zelqo\",\n    \"tessaviro.zelqo\"\n  ]\n}"},
           {R"({"recommendations": "tessaviro.zelqo", "other": {}})",
            "{\n  \"recommendations\": [\n    \"tessaviro.zelqo\"\n  ],\n  \"other\": {}\n}"},
           {R"({"other": []})", "{\n  \"other\": [],\n  \"recommendations\": [\n    \"tessaviro.zelqo\"\n  ]\n}"},
           {"null", std::string(kNewFile)},
           {"{\n  // the team's picks\n  \"recommendations\": []\n}", ""},
           {"[\"tessaviro.zelqo\"]", ""},
       }) {
    test::TempDir dir;
    fs::create_directories(dir / ".vscode");
    const auto file = dir / ".vscode/extensions.json";
    std::ofstream(file) << c.before;
    const auto mtime = fs::last_write_time(file);
    ensure_extension_recommended(dir.path());
    EXPECT_EQ(slurp(file), c.after.empty() ? c.before : c.after) << c.before;
    // Equal bytes alone would also pass if the same text were written again; the unchanged
    // modification time rules that out.
    if (c.after.empty()) {
      EXPECT_EQ(fs::last_write_time(file), mtime) << c.before;
    }
  }
}

TEST_F(OpenFileTest, OnlyTheVsCodeFamilyOpeningADirectoryTouchesRecommendations) {
  std::ofstream(work_ / "main.rs") << "";
  ASSERT_TRUE(open(EditorType::VS_CODE, work_ / "main.rs"));
  EXPECT_EQ(launched("code"), (work_ / "main.rs").string() + "\n");
  ASSERT_TRUE(open(EditorType::ZED, work_.path()));
  ASSERT_TRUE(open(EditorType::XCODE, work_.path()));
  EXPECT_EQ(launched("zed"), work_.path().string() + "\n");
  EXPECT_EQ(launched("xed"), work_.path().string() + "\n");
  // Checked after all three launches: a file opened in VS_CODE and the directory opened in ZED and
  // XCODE leave no trace.
  EXPECT_FALSE(fs::exists(work_ / ".vscode"));
}

TEST_F(OpenFileTest, RecommendationFailuresAreLoggedAndTheEditorStillStarts) {
  test::LogCapture logs;
  // A regular file occupying the name makes creating the directory fail.
  std::ofstream(work_ / ".vscode") << "a file";
  ASSERT_TRUE(open(EditorType::VS_CODE, work_.path()));
  EXPECT_EQ(logs.count("Failed to create .vscode directory: "), 1) << logs.text();
  EXPECT_EQ(launched("code"), work_.path().string() + "\n");
}

TEST_F(OpenFileTest, LinksLeadingOutOfTheDirectoryAreNeitherReadNorWritten) {
  test::LogCapture logs;
  test::TempDir outside, repo, repo2;
  // Two ways out are covered: in `repo` the .vscode directory itself is the link, in `repo2` a
  // real .vscode holds a linked extensions.json.
  fs::create_directory_symlink(outside.path(), repo / ".vscode");
  fs::create_directories(repo2 / ".vscode");
  std::ofstream(outside / "elsewhere.json") << "{}";
  fs::create_symlink(outside / "elsewhere.json", repo2 / ".vscode/extensions.json");
  ASSERT_TRUE(open(EditorType::VS_CODE, repo.path()));
  ensure_extension_recommended(repo2.path());
  EXPECT_FALSE(fs::exists(outside / "extensions.json"));
  // Following the link would have merged the recommendation into this `{}`, so unchanged text
  // shows it was not written through.
  EXPECT_EQ(slurp(outside / "elsewhere.json"), "{}");
  EXPECT_EQ(logs.count("Failed to write extensions.json: "), 2) << logs.text();
  EXPECT_EQ(launched("code"), repo.path().string() + "\n");
}

TEST_F(OpenFileTest, SshSetupsAnswerAUrlAndStartNothing) {
  auto r = utils::block_on(open_file({EditorType::VS_CODE, {}, "devbox", {}}, work_.path()));
  // Two checks in one: the call succeeded, and its optional holds a URL rather than the empty
  // value of a local launch.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, "vscode://vscode-remote/ssh-remote+devbox" + work_.path().string());
  EXPECT_FALSE(fs::exists(work_ / ".vscode"));
  // Editors without a URL form start locally even then.
  auto local = utils::block_on(open_file({EditorType::XCODE, {}, "devbox", {}}, work_.path()));
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, std::nullopt);
  EXPECT_EQ(launched("xed"), work_.path().string() + "\n");
}

TEST_F(OpenFileTest, AProgramThatCannotBeStartedIsALaunchFailure) {
  const auto plain = tools_ / "plain-editor";
  // Created without the execute bit, unlike the fixture's scripts, so starting it is refused with
  // "Permission denied".
  std::ofstream(plain) << "#!/bin/sh\n";
  auto r = open(EditorType::CUSTOM, work_.path(), plain.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditorOpenError::Kind::LaunchFailed);
  EXPECT_EQ(r.error().executable, plain.string());
  EXPECT_EQ(r.error().to_string(), "Failed to launch '" + plain.string() + "' for Custom: Permission denied");
}

}  // namespace
}  // namespace zq::services::config::editor
