/*
 * Exercises editor resolution against a private home and a PATH holding one temporary directory.
 * Tests install small executable files there, run the coroutine to its end through resolve(), and
 * compare the executable, the arguments or the exact error text.
 */
#include "services/app/config/editor/editor_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/agent_home.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::config::editor {
namespace {

namespace fs = std::filesystem;

// A home with no editors installed and a PATH directory the test fills.
class EditorCommandTest : public ::testing::Test {
 protected:
  fs::path install(const std::string& name) {
    const auto path = tools_ / name;
    // The stream is a temporary, so the file is closed before its permissions change. Owner
    // execute permission is what lets it pass as a launcher.
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::expected<executors::ResolvedCommand, EditorOpenError> resolve(EditorConfig config) {
    return utils::block_on(resolve_command(std::move(config)));
  }
  static EditorConfig custom(std::string command) {
    return {EditorType::CUSTOM, std::move(command), std::nullopt, std::nullopt};
  }

  // The order of these members matters: path_ reads tools_.path() while being built, so tools_
  // must be declared before it. Destruction runs in reverse, so path_ goes before the directory it
  // names.
  test::AgentHome home_;
  test::TempDir tools_;
  test::ScopedEnv path_{"PATH", tools_.path().c_str()};
};

// "cursor" fails on case and "VSCODE" on the missing underscore; both keep VS_CODE, as do empty
// and absent text. The other three fields must come through unchanged in each case.
TEST(EditorOverride, OnlyAnExactJsonNameReplacesTheType) {
  const EditorConfig base{EditorType::VS_CODE, "my-editor", "devbox", "dev"};
  struct Case {
    std::optional<std::string> override;
    EditorType expected;
  };
  for (const auto& c : std::vector<Case>{{"CURSOR", EditorType::CURSOR},
                                         {"INTELLI_J", EditorType::INTELLI_J},
                                         {"cursor", EditorType::VS_CODE},
                                         {"VSCODE", EditorType::VS_CODE},
                                         {"", EditorType::VS_CODE},
                                         {std::nullopt, EditorType::VS_CODE}}) {
    const auto got = with_override(base, c.override);
    EXPECT_EQ(got.editor_type, c.expected) << c.override.value_or("(none)");
    EXPECT_EQ(got.custom_command, base.custom_command);
    EXPECT_EQ(got.remote_ssh_host, base.remote_ssh_host);
    EXPECT_EQ(got.remote_ssh_user, base.remote_ssh_user);
  }
}

TEST_F(EditorCommandTest, LaunchersOnPathResolveWithTheirOwnArguments) {
  const auto code = install("code");
  auto found = resolve({EditorType::VS_CODE, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_EQ(found->executable, code);
  EXPECT_TRUE(found->args.empty());

  // The custom type without a command is "code"; with one, a quoted path keeps its blank.
  auto fallback = resolve({EditorType::CUSTOM, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->executable, code);

  // The blank in the file name would split the command into two words without the single quotes.
  // With them, the path stays one word and "-w" becomes the only argument.
  const auto spaced = install("My Editor");
  auto quoted = resolve(custom("'" + spaced.string() + "' -w"));
  ASSERT_TRUE(quoted) << quoted.error().to_string();
  EXPECT_EQ(quoted->executable, spaced);
  EXPECT_EQ(quoted->args, std::vector<std::string>{"-w"});
}

// Empty and blank commands give the same message, since neither leaves a word after parsing. An
// unclosed quote is a separate parse error that repeats the command text. A missing program is
// named by its command word, so INTELLI_J reports 'idea'.
TEST_F(EditorCommandTest, FailuresNameTheEditorAndTheCause) {
  struct Case {
    EditorConfig config;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {custom(""), "Editor command for Custom is invalid: base command is empty after parsing"},
           {custom("   "), "Editor command for Custom is invalid: base command is empty after parsing"},
           {custom("'open -w"), "Editor command for Custom is invalid: base command cannot be parsed: 'open -w"},
           {{EditorType::CURSOR, {}, {}, {}}, "Editor executable 'cursor' not found in PATH"},
           {{EditorType::INTELLI_J, {}, {}, {}}, "Editor executable 'idea' not found in PATH"},
       }) {
    auto r = resolve(c.config);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  // Availability turns the same kind of failure into false: "xed" is in neither the test's PATH
  // nor a bundle lookup, which covers INTELLI_J only.
  EXPECT_FALSE(utils::block_on(check_availability({EditorType::XCODE, {}, {}, {}})));
}

TEST_F(EditorCommandTest, IntellijFallsBackToTheBundleInTheHomeApplicationsFolder) {
  const auto bundle = home_.path() / "Applications/IntelliJ IDEA.app/Contents/MacOS/idea";
  fs::create_directories(bundle.parent_path());
  // An empty file without execute permission is enough, because the bundle check asks only for a
  // regular file.
  std::ofstream(bundle) << "";
  auto found = resolve({EditorType::INTELLI_J, {}, {}, {}});
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_EQ(found->executable, bundle);
  EXPECT_TRUE(found->args.empty());
  // Only IntelliJ has a bundle fall-back.
  EXPECT_EQ(macos_app_executable({EditorType::ZED, {}, {}, {}}), std::nullopt);
  EXPECT_EQ(macos_app_executable({EditorType::INTELLI_J, {}, {}, {}}), bundle);

  // With the bundle still in place, a launcher on PATH must win, which proves that the bundle is
  // only a fallback.
  install("idea");
  auto on_path = resolve({EditorType::INTELLI_J, {}, {}, {}});
  ASSERT_TRUE(on_path);
  EXPECT_EQ(on_path->executable, tools_ / "idea");
}

}  // namespace
}  // namespace zq::services::config::editor
