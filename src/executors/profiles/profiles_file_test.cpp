/*
 * Runs loading, saving and caching against a real "profiles.json" in a temporary data directory.
 * The tests write a file, load or save a set, and then compare the set, the exact file content and
 * the captured log lines. The fixture points the data directory variable at its own folder, so the
 * tests do not share files. The process-wide cache does outlive a test, however, and has to be
 * reloaded before it is used.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "executors/profiles/executor_configs.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/assets.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using utils::json::from_json;
using utils::json::to_json;

class ProfilesFile : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is closed and flushed at the end of the statement and a
  // following load sees the full text.
  void write(std::string_view text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string content() const { return read(path_); }
  // The expected result of a load that applies no user file. It takes the same two steps as load,
  // without reading the file or adding to the log counts.
  static ExecutorConfigs defaults() {
    ExecutorConfigs d = ExecutorConfigs::from_defaults();
    d.canonicalize_variant_keys();
    return d;
  }
  // A missing variant gives "nothing", so absence can be compared like a value. A missing agent
  // throws instead, through at.
  static std::string variant(const ExecutorConfigs& configs, BaseCodingAgent agent, std::string_view name) {
    const CodingAgent* found = configs.executors.at(agent).get_variant(name);
    return found ? to_json(*found) : "nothing";
  }
  // Finds the copies that a save makes of an unusable old file, recognised by their name prefix.
  std::vector<fs::path> copies() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data_.path()))
      if (e.path().filename().string().starts_with("profiles.json.bak-")) out.push_back(e.path());
    return out;
  }

  // The order of these members matters, as they are initialised from top to bottom: the directory
  // must exist before the variable can name it, and the variable must be set before profiles_path
  // is asked.
  test::TempDir data_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_.path().c_str()};
  fs::path path_ = utils::profiles_path();
  test::LogCapture log_;
};

// The content written for a set equal to the built-in one; dump(2) prints an empty object as a
// bare pair of braces.
constexpr const char* kEmpty = "{\n  \"executors\": {}\n}";

TEST_F(ProfilesFile, WithoutAFileTheBuiltInSetIsUsed) {
  EXPECT_EQ(ExecutorConfigs::load(), ExecutorConfigs::from_defaults());
  EXPECT_EQ(log_.count("No user profiles.json found, using defaults only"), 1);
}

TEST_F(ProfilesFile, AnInvalidFileIsIgnoredWholeAndLeftUntouched) {
  // Each also holds a valid override, which must not apply either.
  const std::string amp = R"("AMP":{"DEFAULT":{"AMP":{"sdd":true}}})";
  // In turn: no "executors" member, an unknown agent, an unknown sandbox value, a variant that
  // names no agent, and a missing closing brace.
  const std::string cases[] = {
      "{\"other\":{" + amp + "}}",
      "{\"executors\":{" + amp + ",\"CLAUDE\":{}}}",
      "{\"executors\":{" + amp + ",\"CODEX\":{\"HIGH\":{\"CODEX\":{\"sandbox\":\"everything\"}}}}}",
      "{\"executors\":{" + amp + ",\"CODEX\":{\"HIGH\":{}}}}",
      "{\"executors\":{" + amp + "}",
  };
  for (const auto& text : cases) {
    write(text);
    EXPECT_EQ(ExecutorConfigs::load(), defaults()) << text;
    // Loading must not repair or rewrite the file, so the user's text is still there to be
    // corrected.
    EXPECT_EQ(content(), text);
  }
  // The counts cover the whole loop: five files, each logging one failure. The override they share
  // was never reported as loaded.
  EXPECT_EQ(log_.count("Failed to parse user profiles.json: "), 5);
  EXPECT_EQ(log_.count(", using defaults only"), 5);
  EXPECT_EQ(log_.count("Loaded user profile overrides"), 0);

  // The byte 0xff cannot occur in UTF-8. Such a file is reported like a missing one, so this
  // message appears here for the first time.
  write("{\"executors\":{\"AMP\":{\"DEFAULT\":{\"AMP\":{\"append_prompt\":\"\xff\"}}}}}");
  EXPECT_EQ(ExecutorConfigs::load(), defaults());
  EXPECT_EQ(log_.count("No user profiles.json found, using defaults only"), 1);
}

TEST_F(ProfilesFile, UserVariantsReplaceBuiltInOnesWhole) {
  // The lower-case "plan" must reach the built-in "PLAN" of CLAUDE_CODE. CODEX has both spellings
  // in the file, and there the canonical one wins.
  write(R"({"executors":{"CLAUDE_CODE":{"plan":{"CLAUDE_CODE":{"model":"x"}}},
      "CODEX":{"plan":{"CODEX":{"model":"lower"}},"PLAN":{"CODEX":{"model":"upper"}},"my plan":{"CODEX":{}}}}})");
  const ExecutorConfigs loaded = ExecutorConfigs::load();
  EXPECT_EQ(log_.count("Loaded user profile overrides from profiles.json"), 1);
  // The built-in plan flag is gone, because the user's variant sets nothing but a model.
  EXPECT_EQ(variant(loaded, BaseCodingAgent::CLAUDE_CODE, "PLAN"), R"({"CLAUDE_CODE":{"append_prompt":null,"model":"x"}})");
  EXPECT_EQ(variant(loaded, BaseCodingAgent::CLAUDE_CODE, "plan"), "nothing");
  EXPECT_EQ(variant(loaded, BaseCodingAgent::CLAUDE_CODE, "OPUS"), variant(defaults(), BaseCodingAgent::CLAUDE_CODE, "OPUS"));
  EXPECT_EQ(variant(loaded, BaseCodingAgent::CODEX, "PLAN"), R"({"CODEX":{"append_prompt":null,"model":"upper"}})");
  EXPECT_EQ(variant(loaded, BaseCodingAgent::CODEX, "MY_PLAN"), R"({"CODEX":{"append_prompt":null}})");
}

TEST_F(ProfilesFile, SavingWritesOnlyTheDifferences) {
  ASSERT_TRUE(ExecutorConfigs::load().save_overrides());
  EXPECT_EQ(content(), kEmpty);
  // The saved file can be read and written by its owner only.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(log_.count("Saved profile overrides to \"" + path_.string() + "\""), 1);
  EXPECT_EQ(ExecutorConfigs::load(), defaults());

  ExecutorConfigs edited = ExecutorConfigs::load();
  auto& codex = edited.executors.at(BaseCodingAgent::CODEX).configurations;
  // The reference points into edited and still has the name "my plan" after the save, since saving
  // normalises a copy. The lookup further down depends on that.
  codex.insert_or_assign("my plan", *from_json<CodingAgent>(R"({"CODEX":{"plan":true,"env":{"K":"v"}}})"));
  // Drops the reasoning effort that the built-in HIGH sets, so the variant differs and is written
  // in full.
  codex.insert_or_assign("HIGH", *from_json<CodingAgent>(R"({"CODEX":{"sandbox":"danger-full-access"}})"));
  ASSERT_TRUE(edited.save_overrides());
  EXPECT_EQ(content(), R"({
  "executors": {
    "CODEX": {
      "HIGH": {
        "CODEX": {
          "append_prompt": null,
          "sandbox": "danger-full-access"
        }
      },
      "MY_PLAN": {
        "CODEX": {
          "append_prompt": null,
          "plan": true,
          "env": {
            "K": "v"
          }
        }
      }
    }
  }
})");
  const ExecutorConfigs reloaded = ExecutorConfigs::load();
  EXPECT_EQ(variant(reloaded, BaseCodingAgent::CODEX, "MY_PLAN"), to_json(codex.at("my plan")));

  // Set back to its built-in value, a variant leaves the file.
  ExecutorConfigs restored = reloaded;
  // The temporary set returned by defaults() lives until the end of this statement, long enough
  // for the variant to be copied out of it.
  restored.executors.at(BaseCodingAgent::CODEX).configurations.insert_or_assign(
      "HIGH", *defaults().executors.at(BaseCodingAgent::CODEX).get_variant("HIGH"));
  ASSERT_TRUE(restored.save_overrides());
  // Of the two overrides just MY_PLAN remains, hence one entry.
  EXPECT_EQ(from_json<ExecutorConfigs>(content())->executors.at(BaseCodingAgent::CODEX).configurations.size(), 1u);
}

TEST_F(ProfilesFile, RejectedSetsLeaveTheFileAsItWas) {
  // Starts from a valid file with known content, so that a write by a rejected save would be
  // noticed.
  write(kEmpty);
  using enum ProfileError::Kind;
  // An empty name removes the whole agent, any other name a single variant of it.
  const auto without = [](BaseCodingAgent agent, std::string_view name) {
    ExecutorConfigs c = ExecutorConfigs::load();
    if (name.empty()) c.executors.erase(agent);
    else c.executors.at(agent).configurations.erase(std::string(name));
    return c;
  };
  ExecutorConfigs mismatched = ExecutorConfigs::load();
  const CodingAgent codex = *mismatched.executors.at(BaseCodingAgent::CODEX).get_variant("DEFAULT");
  // The key "DEFAULT" is still there, so the deletion check passes and the mismatch is caught by
  // the later check of the merged set.
  mismatched.executors.at(BaseCodingAgent::CLAUDE_CODE).configurations.insert_or_assign("DEFAULT", codex);
  const std::tuple<ExecutorConfigs, ProfileError::Kind, const char*> cases[] = {
      {without(BaseCodingAgent::DROID, ""), CannotDeleteExecutor, "Built-in executor 'DROID' cannot be deleted"},
      {without(BaseCodingAgent::CODEX, "HIGH"), CannotDeleteBuiltInConfig,
       "Built-in configuration 'CODEX:HIGH' cannot be deleted"},
      {mismatched, Validation, "Validation error: Executor key 'CLAUDE_CODE' does not match the agent variant 'CODEX'"},
  };
  for (const auto& [configs, kind, message] : cases) {
    auto saved = configs.save_overrides();
    ASSERT_FALSE(saved) << message;
    EXPECT_EQ(saved.error().kind, kind);
    EXPECT_EQ(saved.error().to_string(), message);
    EXPECT_EQ(content(), kEmpty);
  }

  // Under another name a configuration of another agent is kept as it is.
  ExecutorConfigs elsewhere = ExecutorConfigs::load();
  // The same CODEX configuration that was refused as "DEFAULT" is accepted here, and it survives a
  // save and a load.
  elsewhere.executors.at(BaseCodingAgent::CLAUDE_CODE).configurations.insert_or_assign("X", codex);
  ASSERT_TRUE(elsewhere.save_overrides());
  EXPECT_EQ(variant(ExecutorConfigs::load(), BaseCodingAgent::CLAUDE_CODE, "X"), to_json(codex));
}

TEST_F(ProfilesFile, AFileThatDidNotParseIsKeptBeforeASave) {
  // The closing brace is missing, so load falls back to the defaults. Saving those would wipe out
  // the user's text if the old file were not copied first.
  write("{\"executors\": {\"CLAUDE\": {}}");
  ASSERT_TRUE(ExecutorConfigs::load().save_overrides());
  EXPECT_EQ(content(), kEmpty);
  const auto kept = copies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read(kept[0]), "{\"executors\": {\"CLAUDE\": {}}");
  // The log names the copy once, so the user can find the old text.
  EXPECT_EQ(log_.count(kept[0].string()), 1);

  // A valid file is simply replaced.
  ASSERT_TRUE(ExecutorConfigs::load().save_overrides());
  // Still the one copy from before: the file now parses, so the second save makes no other.
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(ProfilesFile, AFileThatCannotBeReadIsNotReplaced) {
  // A directory in the file's place makes reading fail. Load treats that as having no file, but a
  // save must report it with the path and leave the directory alone.
  fs::create_directory(path_);
  EXPECT_EQ(ExecutorConfigs::load(), defaults());
  auto saved = ExecutorConfigs::load().save_overrides();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ProfileError::Kind::Io);
  EXPECT_NE(saved.error().to_string().find(path_.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(ProfilesFile, TheCacheChangesOnlyOnReload) {
  // The cache is shared by the whole process and may hold a set loaded under another data
  // directory, so it is refreshed first.
  ExecutorConfigs::reload();
  EXPECT_EQ(ExecutorConfigs::get_cached(), defaults());
  ExecutorConfigs edited = ExecutorConfigs::get_cached();
  // get_cached returned a copy, so this edit does not reach the shared set.
  edited.executors.at(BaseCodingAgent::AMP).configurations.insert_or_assign(
      "NEW", *from_json<CodingAgent>(R"({"AMP":{}})"));
  ASSERT_TRUE(edited.save_overrides());
  // The file already has NEW at this point, but the cache still shows the earlier set until the
  // reload below.
  EXPECT_EQ(ExecutorConfigs::get_cached(), defaults());
  ExecutorConfigs::reload();
  EXPECT_EQ(ExecutorConfigs::get_cached(), edited);

  // NEW is not built in, so it may be removed. Nothing then differs from the built-in set, and the
  // file goes back to its empty form.
  edited.executors.at(BaseCodingAgent::AMP).configurations.erase("NEW");
  ASSERT_TRUE(ExecutorConfigs::save_and_reload(edited));
  EXPECT_EQ(ExecutorConfigs::get_cached(), defaults());
  EXPECT_EQ(content(), kEmpty);
}

}  // namespace
}  // namespace zq::executors
