/*
 * Tests the skill-data routes and the data summary at two depths. With a fake host the tests see
 * exactly which params the route sends; with the project's own host, statements run against a real
 * SQLite file of a skill named `notes`. That skill has to be written to disk, the host started and
 * the skills reloaded before its database can be used. The summary tests put rows, storage keys
 * and files in place and compare all five flags at once.
 */
#include "server/routes/skills/skill_routes_fixture.h"

#include <filesystem>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;

class SkillDataRoutes : public SkillRoutesTest {
 protected:
  // Returns only the data and does not check the status, so a failed call shows up as a mismatch
  // in the comparison.
  Json summary(const std::string& id) { return ordered(call("GET", "/api/skills/" + id + "/data-summary"))["data"]; }
  // A global skill "notes" declaring a database, loaded by the project's host.
  void notes_with_database() {
    const auto dir = home() / ".zelqo/extensions/notes";
    fs::create_directories(dir);
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before the host loads them.
    std::ofstream(dir / "zelqo.plugin.json") << R"({"id":"notes","name":"Notes","database":{"type":"sqlite"}})";
    std::ofstream(dir / "index.js") << "module.exports.register = () => {};";
    project_host();
    // This ASSERT leaves only the helper, not the test that called it.
    ASSERT_EQ(call("POST", "/api/skills/reload", nlohmann::json::object()).status, 200u);
  }
  // Always the full set of flags, so a test also notices a flag that is set when it should not be.
  static Json flags(bool data, int keys, bool personal, bool database, bool custom) {
    return {{"has_data", data}, {"storage_key_count", keys}, {"has_personalizations", personal},
            {"has_database", database}, {"has_custom_config", custom}};
  }
};

TEST_F(SkillDataRoutes, TheStatementAndItsParametersReachTheHostAsTheyCame) {
  // No host has been started at this point, which answers 500 rather than 404.
  auto none = call("POST", "/api/skills/s/data/query", nlohmann::json{{"sql", "SELECT 1"}});
  EXPECT_EQ(none.status, 500u);
  EXPECT_EQ(json(none)["message"], "skill host not started");

  // The fake answers null to a query, to show that an empty result still counts as success.
  fake_host({{"answers", {{"data.query", nullptr}, {"data.execute", {{"changes", 1}}}}}});
  auto q = call("POST", "/api/skills/s/data/query", nlohmann::json{{"sql", "SELECT 1"}});
  EXPECT_EQ(q.status, 200u);
  EXPECT_TRUE(json(q)["data"].is_null());
  // The id holds an encoded space, and the body is an array read by position: the statement first,
  // then its parameters.
  auto e = call("POST", "/api/skills/s%20x/data/execute", nlohmann::json::array({"UPDATE t SET a = ?", {1, "b"}}));
  EXPECT_EQ(ordered(e)["data"], (Json{{"changes", 1}}));
  // Parameters left out arrive as an empty list. The comparison is on text, so the key order
  // counts too.
  EXPECT_EQ(sent("data.query").at(0).dump(), R"({"skillId":"s","sql":"SELECT 1","params":[]})");
  // The number 1 and the string `b` keep their types on the way to the host.
  EXPECT_EQ(sent("data.execute").at(0).dump(), R"({"skillId":"s x","sql":"UPDATE t SET a = ?","params":[1,"b"]})");

  // In turn: no statement, a statement that is a number, and parameters that are not a list.
  for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"sql", 1}}, nlohmann::json{{"sql", "x"}, {"params", "p"}}})
    EXPECT_EQ(call("POST", "/api/skills/s/data/query", body).status, 422u) << body;
  // Still the one query from above, so no malformed body got as far as the host.
  EXPECT_EQ(sent("data.query").size(), 1u);
}

TEST_F(SkillDataRoutes, ASkillsOwnDatabaseIsWrittenAndReadThroughTheHost) {
  notes_with_database();
  const auto run = [&](const char* route, const nlohmann::json& body) {
    auto r = call("POST", std::string("/api/skills/notes/data/") + route, body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return ordered(r)["data"];
  };
  run("execute", {{"sql", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"}});
  // The parameter is bound as a value: its quote and its `DROP TABLE` are stored as plain text.
  EXPECT_EQ(run("execute", {{"sql", "INSERT INTO notes (body) VALUES (?)"}, {"params", {"x'); DROP TABLE notes; --"}}}),
            (Json{{"changes", 1}, {"lastInsertRowid", 1}}));
  // The text comes back unchanged, which also shows that the table is still there.
  EXPECT_EQ(run("query", {{"sql", "SELECT body FROM notes WHERE id = ?"}, {"params", {1}}}),
            Json::array({{{"body", "x'); DROP TABLE notes; --"}}}));
  EXPECT_EQ(summary("notes")["has_database"], true);

  // What the host says is not there is not found, an id it cannot use a bad request.
  const struct {
    std::string target;
    nlohmann::json body;
    unsigned status;
    std::string message;
  } refused[] = {
      {"/api/skills/nobody/data/query", {{"sql", "SELECT 1"}}, 404, "JSON-RPC error: skill nobody has no database"},
      {"/api/skills/nobody/data/execute", {{"sql", "SELECT 1"}}, 404, "JSON-RPC error: skill nobody has no database"},
      {"/api/skills/a%2Fb/data/query", {{"sql", "SELECT 1"}}, 400, "invalid skill id: a/b"},
      {"/api/skills/tools/execute", {{"tool_name", "nothing"}}, 404, "JSON-RPC error: unknown tool: nothing"},
      {"/api/skills/tools/execute-async", {{"tool_name", "nothing"}}, 404, "JSON-RPC error: unknown tool: nothing"},
  };
  // The `JSON-RPC error:` prefix marks refusals made by the host. The id `a/b` lacks it because
  // the route turns it away itself.
  for (const auto& c : refused) {
    auto r = call("POST", c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << r.body;
    EXPECT_EQ(json(r)["message"], c.message) << c.target;
  }
  auto unknown = call("GET", "/api/skills/tools/executions/exec_0_0");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(json(unknown)["message"], "JSON-RPC error: unknown execution: exec_0_0");
}

TEST_F(SkillDataRoutes, AStatementNeverReachesAnotherFileAndRunsAlone) {
  notes_with_database();
  const auto execute = [&](const std::string& sql) {
    return call("POST", "/api/skills/notes/data/execute", nlohmann::json{{"sql", sql}});
  };
  // Must succeed, as the later INSERT and SELECT depend on this table.
  ASSERT_EQ(execute("CREATE TABLE t (a TEXT)").status, 200u);

  // One target lies in the home directory, the other in the folder where skill databases are kept.
  const auto outside = home() / "outside.sqlite";
  const auto other = (data_dir() / "skill-databases/other.sqlite").string();
  // Varies case, puts a comment where a space would be, and hides a second statement behind a
  // quoted or doubled semicolon.
  for (const std::string& sql : std::vector<std::string>{
           "ATTACH DATABASE '" + outside.string() + "' AS x", "attach/**/'" + other + "' as y", "DETACH x",
           "VACUUM INTO '" + outside.string() + "'", "vacuum main into '" + other + "'",
           "INSERT INTO t VALUES ('a;b'); DROP TABLE t", "SELECT 1;; ATTACH '" + other + "' AS z"}) {
    auto r = execute(sql);
    EXPECT_NE(r.status, 200u) << sql;
    EXPECT_NE(json(r)["message"].get<std::string>().find("refused"), std::string::npos) << r.body;
  }
  // An error answer alone would not prove it: neither file may have been created.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(other));
  // Quoted semicolons, a closing one and comments are still one statement.
  EXPECT_EQ(execute("INSERT INTO t VALUES ('x;y') ; -- done").status, 200u);
  // A plain VACUUM rewrites the skill's own file and passes; only the INTO form is refused.
  EXPECT_EQ(execute("VACUUM").status, 200u);
  auto rows = call("POST", "/api/skills/notes/data/query", nlohmann::json{{"sql", "SELECT a FROM t"}});
  // Only `x;y` is there, so the refused pair above ran neither its INSERT of `a;b` nor its DROP.
  EXPECT_EQ(ordered(rows)["data"], Json::array({{{"a", "x;y"}}}));

  // A parent directory, a slash, a NUL byte and the encoded form of the first: the id is judged
  // after decoding.
  for (const char* id : {"..", "a%2Fb", "a%00b", "%2E%2E"}) {
    auto r = call("POST", std::string("/api/skills/") + id + "/data/execute", nlohmann::json{{"sql", "SELECT 1"}});
    EXPECT_EQ(r.status, 400u) << id << " " << r.body;
  }
}

TEST_F(SkillDataRoutes, TheSummaryReportsEachKindOfData) {
  // An unknown skill has a summary too, with nothing set.
  EXPECT_EQ(summary("nobody"), flags(false, 0, false, false, false));

  sql("INSERT INTO skill_configs (skill_id) VALUES ('plain')");
  // A row left at its default config does not count as data.
  EXPECT_EQ(summary("plain"), flags(false, 0, false, false, false));
  sql("INSERT INTO skill_configs (skill_id, config_json) VALUES ('blank', '{ }'), ('set', '{\"a\":1}')");
  // `{ }` has no keys, yet it is reported as custom config, unlike the default.
  EXPECT_EQ(summary("blank"), flags(true, 0, false, false, true));
  EXPECT_EQ(summary("set"), flags(true, 0, false, false, true));

  ASSERT_EQ(call("PUT", "/api/skills/stored/storage/k", nlohmann::json{{"value", "v"}}).status, 200u);
  // A single stored key sets `has_data` as well as the count.
  EXPECT_EQ(summary("stored"), flags(true, 1, false, false, false));
  sql("INSERT INTO skill_configs (skill_id) VALUES ('personal')");
  // Even an empty personalization counts once it has been saved.
  ASSERT_EQ(call("PUT", "/api/skills/personal/personalization", nlohmann::json::object()).status, 200u);
  EXPECT_EQ(summary("personal"), flags(true, 0, true, false, false));

  // An empty file counts; an id is one file name, never a path.
  fs::create_directories(data_dir() / "skill-databases/a");
  std::ofstream(data_dir() / "skill-databases/empty.sqlite");
  std::ofstream(data_dir() / "skill-databases/a/b.sqlite");
  EXPECT_EQ(summary("empty"), flags(true, 0, false, true, false));
  // `a/b.sqlite` does exist, so an id used as a path would report a database here.
  EXPECT_EQ(summary("a%2Fb"), flags(false, 0, false, false, false));
}

}  // namespace
}  // namespace zq::server::routes::testing
