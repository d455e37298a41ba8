/*
 * Runs `prepare_config_at_startup` against real files in temporary directories and checks both the
 * returned record and what is left on disk. Most inputs are the sample settings with one key
 * changed by `with`, while `Recorder` stands in for the services and notes how they were used.
 * Tests that pass `{}` instead run with empty service functions, which the start-up skips. The
 * expected version "0.9.0" is that of the running application.
 */
#include "services/app/config/startup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "services/app/config/sample_configs_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/json/record.h"

namespace zq::services::config {
namespace {

namespace fs = std::filesystem;
using executors::BaseCodingAgent;
using executors::ExecutorProfileId;

void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the key in place if the sample has it and appends it otherwise; the ordered JSON type
// keeps the remaining keys in their original order.
std::string with(const char* sample, const std::string& key, const nlohmann::ordered_json& value) {
  auto doc = nlohmann::ordered_json::parse(sample);
  doc[key] = value;
  return doc.dump(2);
}

// The functions from `services` capture `this`, so the recorder must outlive them. `asked` counts
// calls, which tells "not asked" apart from "asked, but nothing recommended".
struct Recorder {
  std::optional<ExecutorProfileId> recommendation;
  int asked = 0;
  std::vector<fs::path> workspace_dirs;

  StartupServices services() {
    return {[this] {
              ++asked;
              return recommendation;
            },
            [this](const fs::path& p) { workspace_dirs.push_back(p); }};
  }
};

TEST(ConfigStartup, FirstRunWritesDefaultsWithTheRecommendedAgent) {
  test::TempDir dir;
  Recorder r;
  // Every field is filled so that the comparison below fails if anything besides the agent is
  // carried over.
  r.recommendation = ExecutorProfileId{BaseCodingAgent::CODEX, "HIGH", executors::UnifiedAgentMode::PLAN, "m"};
  const auto config = prepare_config_at_startup(dir / "config.json", r.services());
  EXPECT_EQ(config.executor_profile, ExecutorProfileId::for_agent(BaseCodingAgent::CODEX))
      << "only the agent is taken, with no variant, mode or model";
  EXPECT_FALSE(config.show_release_notes);
  EXPECT_EQ(config.last_app_version, "0.9.0");
  EXPECT_TRUE(r.workspace_dirs.empty());
  const std::string text = read_text(dir / "config.json");
  // Pins the file's exact form: the record's JSON in key order, indented by two spaces, with no
  // newline at the end.
  EXPECT_EQ(text, nlohmann::ordered_json::parse(utils::json::to_json(config)).dump(2));
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 25u);
}

TEST(ConfigStartup, VersionBookkeeping) {
  struct Case {
    nlohmann::ordered_json last_version;
    bool stored_notes;
    bool expected_notes;
  } cases[] = {
      {"0.8.9", false, true},   // first start after an update
      {"0.9.0", false, false},  // same version: the stored value stays…
      {"0.9.0", true, true},    // …either way
      {nullptr, true, false},   // no version recorded: a new installation
  };
  // Each case gets its own directory, since a start saves the current version and would turn the
  // next case into "same version".
  for (const auto& c : cases) {
    test::TempDir dir;
    write_text(dir / "config.json",
               with(with(samples::kV9, "last_app_version", c.last_version).c_str(), "show_release_notes", c.stored_notes));
    const auto config = prepare_config_at_startup(dir / "config.json", {});
    EXPECT_EQ(config.show_release_notes, c.expected_notes) << c.last_version;
    EXPECT_EQ(config.last_app_version, "0.9.0");
    // The file must agree with the record, so the decision is still there at the next start.
    EXPECT_EQ(nlohmann::ordered_json::parse(read_text(dir / "config.json"))["show_release_notes"], c.expected_notes);
  }
}

TEST(ConfigStartup, RecommendationOnlyWhileOnboarding) {
  test::TempDir dir;
  Recorder r;
  r.recommendation = ExecutorProfileId::for_agent(BaseCodingAgent::DROID);
  write_text(dir / "config.json", samples::kV9);  // onboarding acknowledged, agent AMP
  EXPECT_EQ(prepare_config_at_startup(dir / "config.json", r.services()).executor_profile.executor,
            BaseCodingAgent::AMP);
  // Once onboarding is acknowledged the service is not even called.
  EXPECT_EQ(r.asked, 0);

  write_text(dir / "config.json", with(samples::kV9, "onboarding_acknowledged", false));
  EXPECT_EQ(prepare_config_at_startup(dir / "config.json", r.services()).executor_profile.executor,
            BaseCodingAgent::DROID);

  r.recommendation.reset();  // no agent installed
  // The previous start put DROID into the settings it saved, so the sample is laid down again to
  // make AMP the stored agent.
  write_text(dir / "config.json", with(samples::kV9, "onboarding_acknowledged", false));
  EXPECT_EQ(prepare_config_at_startup(dir / "config.json", r.services()).executor_profile.executor,
            BaseCodingAgent::AMP);
}

TEST(ConfigStartup, WorkspaceDirectoryGoesToTheWorktreeManagerWithTildeExpanded) {
  test::TempDir dir;
  // The tilde is expanded from HOME, so `~/ws` must come out as `ws` inside the temporary
  // directory.
  test::ScopedEnv home("HOME", dir.path().c_str());
  Recorder r;
  write_text(dir / "config.json", with(samples::kV9, "workspace_dir", "~/ws"));
  prepare_config_at_startup(dir / "config.json", r.services());
  EXPECT_EQ(r.workspace_dirs, std::vector<fs::path>{dir / "ws"});
}

TEST(ConfigStartup, OlderFilesAreRewrittenCurrentAndForeignKeysSurvive) {
  test::TempDir dir;
  write_text(dir / "config.json", with(samples::kV6, "remote_api_base", "https://shared.example"));
  const auto config = prepare_config_at_startup(dir / "config.json", {});
  auto saved = nlohmann::ordered_json::parse(read_text(dir / "config.json"));
  EXPECT_EQ(saved["config_version"], "v9");
  EXPECT_EQ(saved["github"]["pat"], "ghp_v6secret");
  EXPECT_EQ(saved["remote_api_base"], "https://shared.example");
  EXPECT_FALSE(saved.contains("telemetry_acknowledged"));
  // The 25 keys of a current record plus the foreign `remote_api_base`.
  EXPECT_EQ(saved.size(), 26u);
  // The sample stores `false` here; the version change from 0.5.0 to 0.9.0 turns it on.
  EXPECT_TRUE(config.show_release_notes) << "0.5.0 ran before";

  // The second start reads what the first wrote and writes nothing: the
  // same file stays (a full disk would refuse a new one), made owner-only.
  const std::string first = read_text(dir / "config.json");
  // Loosened on purpose, so that the owner-only check further down proves the second start
  // tightened the mode again.
  fs::permissions(dir / "config.json", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  // Writing a new file and renaming it over the old one would change the inode even if the text
  // were identical, so comparing it reveals a rewrite that the contents cannot.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    return st.st_ino;
  };
  const auto before = inode();
  test::LogCapture log;
  prepare_config_at_startup(dir / "config.json", {});
  EXPECT_EQ(read_text(dir / "config.json"), first);
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(fs::status(dir / "config.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The capture began after the first start, so this covers the second one alone: with nothing to
  // change it logs nothing.
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

TEST(ConfigStartup, UnreadableFileRunsOnDefaultsAndIsNotWritten) {
  test::TempDir dir;
  // A directory under the file's name exists but cannot be read as a file, which sets it apart
  // from a first run where nothing is there.
  fs::create_directory(dir / "config.json");
  const auto config = prepare_config_at_startup(dir / "config.json", {});
  EXPECT_EQ(config.last_app_version, "0.9.0");
  EXPECT_TRUE(fs::is_directory(dir / "config.json"));
}

TEST(ConfigStartup, AFailedWriteIsLoggedAndTheStartGoesOn) {
  test::TempDir dir;
  test::LogCapture log;
  // The parent directory does not exist, so the load finds no file and goes on with defaults, and
  // it is the save that fails.
  const auto config = prepare_config_at_startup(dir / "no-such-dir" / "config.json", {});
  EXPECT_EQ(config.last_app_version, "0.9.0");
  EXPECT_EQ(log.count("Settings could not be written at start-up"), 1) << log.text();
  EXPECT_NE(log.text().find("No such file or directory"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace zq::services::config
