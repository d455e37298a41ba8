/*
 * Drives the real start-up against a fake host process whose behaviour is scripted through a JSON
 * file in a temporary data directory. Each start-up test writes its script if it needs one, runs
 * the coroutine to its end, then judges the result by the slot, the channel service, the captured
 * log, the requests the fake received and the database rows. The last test starts no host and
 * checks how the plugin configuration is built from the rows.
 */
#include "desktop/skill_host_start.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "db/models/memory.h"
#include "db/models/skill.h"
#include "services/skills/skills/plugin_sync.h"
#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"

namespace zq::desktop::skill_host_start_testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using services::skills::SkillHostHandle;

// Makes one entry of the registry that the fake returns. The enabled flag is the host's own view,
// which the tests set apart from the flag stored in the row.
Json skill_host_start_plugin(std::string id, bool has_ui, bool enabled = true) {
  return {{"id", id}, {"name", id}, {"enabled", enabled}, {"status", "loaded"}, {"hasUI", has_ui},
          {"uiEntry", "ui/index.html"}, {"capabilities", {"wasm", "worker"}}};
}

// Points ZQ_DATA_DIR at a fresh directory for each test and puts the former value back afterwards.
// The slot and the channel service start out empty, so whatever they hold later came from the
// start-up.
class SkillHostStartTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    data_ = dir_.path() / "data";
    std::filesystem::create_directories(data_);
    // Kept as an optional so that TearDown can tell a variable that was unset from one that was
    // set.
    saved_ = utils::env::get("ZQ_DATA_DIR");
    utils::env::set("ZQ_DATA_DIR", data_.string());
  }
  void TearDown() override {
    // Letting go of the slot drops the manager. The fake then has up to 100 times 20 ms, about two
    // seconds, to disappear, so that no process outlives its test.
    slot_.reset();
    for (int i = 0; i < 100 && test::fake_skill_host_alive(data_); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(test::fake_skill_host_alive(data_));
    if (saved_) utils::env::set("ZQ_DATA_DIR", *saved_);
    else utils::env::unset("ZQ_DATA_DIR");
  }
  // Has to be called before run(), since the fake is started there. The temporary stream closes at
  // the end of the statement, which flushes the file.
  void script(const Json& j) { std::ofstream(data_ / "fake-skill-host.json") << j.dump(); }
  // Blocks until the start-up has ended, so the checks that follow need no polling. The divisor is
  // there to shorten the waits of the start-up.
  void run(std::filesystem::path entry = test::fake_skill_host_entry()) {
    test::on_test_runtime(run_skill_host_start(test::test_runtime().executor(), pool(), channels_, slot_,
                                               {.entry = std::move(entry), .timing = {.divisor = 5}}));
  }
  // Lists the method names in the order the fake logged them, one JSON request on each line.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& line : test::fake_skill_host_requests(data_)) out.push_back(Json::parse(line)["method"]);
    return out;
  }

  std::filesystem::path data_;
  std::optional<std::string> saved_;
  std::shared_ptr<services::channel::ChannelService> channels_ =
      std::make_shared<services::channel::ChannelService>(nullptr, nullptr);
  std::shared_ptr<SkillHostHandle> slot_ = std::make_shared<SkillHostHandle>();
};

TEST_F(SkillHostStartTest, AMissingEntryWarnsOnceAndLeavesTheSlotEmpty) {
  test::LogCapture logs;
  run(data_ / "nowhere.js");
  EXPECT_EQ(slot_->manager(), nullptr);
  EXPECT_EQ(logs.count("skill-host entry not found at \"" + (data_ / "nowhere.js").string() + "\", skipping auto-start"),
            1);
  // Nothing else may be logged: a missing entry causes no attempts and no diagnostics.
  EXPECT_EQ(logs.lines().size(), 1u);
}

TEST_F(SkillHostStartTest, ThreeFailedAttemptsGiveUp) {
  test::LogCapture logs;
  // The fake leaves every ping unanswered, so each attempt runs into the timeout.
  script({{"ping", "never"}});
  run();
  EXPECT_EQ(slot_->manager(), nullptr);
  // Attempts are numbered from 0 in the failure lines. The text says 5000ms even though run() sets
  // a divisor of 5.
  for (int attempt : {0, 1, 2})
    EXPECT_EQ(logs.count("skill-host auto-start failed (attempt " + std::to_string(attempt) +
                         "): JSON-RPC timeout after 5000ms"),
              1);
  // Three attempts have two retries between them, but each failure writes its own diagnostics
  // line. Finding node=Some( requires a node executable on the machine.
  EXPECT_EQ(logs.count("skill-host start retry attempt "), 2);
  EXPECT_EQ(logs.count("Diagnostics: node=Some("), 3);
  EXPECT_EQ(logs.count("skill-host auto-start gave up after retries: JSON-RPC timeout after 5000ms"), 1);
  EXPECT_EQ(channels_->rpc(), nullptr);
}

TEST_F(SkillHostStartTest, ASecondAttemptThatAnswersIsPublishedAndAFailedLoadStillIs) {
  test::LogCapture logs;
  // The first ping fails and the second succeeds, then plugins.load answers with a plain string
  // that cannot be read as a registry.
  script({{"ping", "second"}, {"answers", {{"plugins.load", "not a registry"}}}});
  run();
  ASSERT_NE(slot_->manager(), nullptr);
  EXPECT_EQ(logs.count("skill-host auto-start failed (attempt 0)"), 1);
  EXPECT_EQ(logs.count("skill-host start retry attempt 1"), 1);
  EXPECT_EQ(logs.count("skill-host plugin load failed: serialization error: "), 1);
  EXPECT_EQ(logs.count("skill-host started successfully"), 1);
  // The channels must share the very client of the installed manager, not another connection.
  EXPECT_EQ(channels_->rpc(), slot_->manager()->rpc_client());
  EXPECT_EQ(logs.count("channel service: rpc client attached"), 1);
  EXPECT_TRUE(slot_->manager()->registry().plugins.empty());
}

TEST_F(SkillHostStartTest, NewPluginsGetRowsAndMetadataAndAStaleAppSkillLoadsTwice) {
  // Both skills start out switched off. Only the one whose plugin has a UI is expected to be
  // switched on by the sync.
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "stale", .enabled = false}));
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "tool-off", .enabled = false}));
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "srv", .config_json = R"({"command":"x"})",
                                                       .skill_type = "mcp"}));
  // Each plugin covers one case: fresh-app has a UI and no row, so its row starts enabled; stale
  // has a UI and a disabled row, which gets enabled; tool-off has no UI and stays off; quiet has
  // neither UI nor row and gets a disabled one; __internal gets no row at all.
  const Json registry = {{"plugins",
                          {skill_host_start_plugin("fresh-app", true, false), skill_host_start_plugin("stale", true),
                           skill_host_start_plugin("tool-off", false), skill_host_start_plugin("quiet", false, false),
                           skill_host_start_plugin("__internal", true)}},
                         {"diagnostics", Json::array()}};
  script({{"answers", {{"plugins.load", registry}}}});
  test::LogCapture logs;
  run();
  ASSERT_NE(slot_->manager(), nullptr);
  // One attempt, one load and one repeated load. Enabling stale is what causes the last.
  EXPECT_EQ(methods(), (std::vector<std::string>{"ping", "plugins.load", "plugins.load"}));
  EXPECT_EQ(logs.count("re-loading plugins after auto-enabling stale app skills"), 1);
  // Index 2 is the repeated load, after ping and the first load, so its parameters show the rows
  // as the sync left them.
  const auto second = Json::parse(test::fake_skill_host_requests(data_).at(2));
  EXPECT_EQ(second["params"]["config"]["plugins"]["entries"]["stale"]["enabled"], true);
  EXPECT_EQ(second["params"]["config"]["plugins"]["slots"]["memory"], "memory-core");
  EXPECT_FALSE(second["params"].contains("workspaceDir")) << "the working directory is no source of plugins";
  // The enabled MCP rows go with every load, as with a reload.
  EXPECT_EQ(second["params"]["mcpServers"].dump(),
            R"([{"skillId":"srv","name":"srv","transportType":"stdio","accountsEnabled":false,"command":"x"}])");

  struct Row {
    std::string id;
    bool enabled;
  };
  for (const auto& r : {Row{"fresh-app", true}, Row{"stale", true}, Row{"tool-off", false}, Row{"quiet", false}}) {
    auto row = db::models::SkillConfig::find_by_id(pool(), r.id);
    ASSERT_TRUE(row && *row) << r.id;
    EXPECT_EQ((*row)->enabled, r.enabled) << r.id;
  }
  // The dereferenced result must itself be empty: the query succeeded and found no row.
  EXPECT_EQ(*db::models::SkillConfig::find_by_id(pool(), "__internal"), std::nullopt);
  // The new app skill's metadata row exists at the start that found it.
  auto meta = db::fetch_one<std::tuple<std::string, std::string, std::string>>(
      pool(), "SELECT name, capabilities, version FROM skill_metadata WHERE skill_id = 'fresh-app'");
  ASSERT_TRUE(meta) << meta.error().message();
  // The capabilities are joined with a comma, and the version is 0.0.0 because the plugin named
  // none.
  EXPECT_EQ(*meta, std::make_tuple(std::string("fresh-app"), std::string("wasm,worker"), std::string("0.0.0")));
}

TEST_F(SkillHostStartTest, PluginsConfigurationFollowsTheRows) {
  EXPECT_EQ(services::skills::build_plugins_config(pool()).get(), Json::object());
  // The rows are added as b, a, c but listed as a, b, c. A stored array and text that is not JSON
  // both become an empty config, and the mcp row is left out of the entries.
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "b", .config_json = "[1]", .enabled = false}));
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "a", .config_json = R"({"k":1})"}));
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "c", .config_json = "not json"}));
  ASSERT_TRUE(db::models::SkillConfig::upsert(pool(), {.skill_id = "m", .skill_type = "mcp"}));
  EXPECT_EQ(services::skills::build_plugins_config(pool()).get().dump(),
            R"({"plugins":{"slots":{"memory":"memory-core"},"entries":{"a":{"enabled":true,"config":{"k":1}},)"
            R"("b":{"enabled":false,"config":{}},"c":{"enabled":true,"config":{}}}}})");

  // The mode has three outcomes: a stored value, no value, or an error while reading. Only
  // "vector" selects memory-lancedb; "file", an empty text and an error all give memory-core.
  struct Case {
    std::expected<std::optional<std::string>, std::string> mode;
    std::string slot;
  } cases[] = {{std::optional<std::string>("vector"), "memory-lancedb"},
               {std::optional<std::string>("file"), "memory-core"},
               {std::optional<std::string>(""), "memory-core"},
               {std::unexpected(std::string("no table")), "memory-core"}};
  for (const auto& c : cases) {
    // The given base wins for entries it already has, so a stays "kept" despite its row, while b
    // is filled in from the rows. The memory slot is replaced in any case.
    const Json base = {{"plugins", {{"slots", {{"memory", "old"}}}, {"entries", {{"a", "kept"}}}}}};
    auto built = services::skills::build_plugins_config(pool(), utils::json::Value(base),
                                                        [&](const db::Pool&) { return c.mode; })
                     .get();
    EXPECT_EQ(built["plugins"]["slots"]["memory"], c.slot);
    EXPECT_EQ(built["plugins"]["entries"]["a"], "kept");
    EXPECT_EQ(built["plugins"]["entries"]["b"]["enabled"], false);
  }
  // By default the mode is the memory store's own setting.
  ASSERT_TRUE(db::models::set_memory_meta(pool(), "memory.mode", "vector"));
  EXPECT_EQ(services::skills::build_plugins_config(pool()).get()["plugins"]["slots"]["memory"], "memory-lancedb");
  // A base whose plugins value is not an object comes back unchanged.
  const Json not_object = {{"plugins", 5}};
  EXPECT_EQ(services::skills::build_plugins_config(pool(), utils::json::Value(not_object)).get(), not_object);
}

}  // namespace
}  // namespace zq::desktop::skill_host_start_testing
