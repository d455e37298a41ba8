// The scan-session, full-scan and building-block routes over loopback on a
// real database, real git repositories as a project's repositories and the
// fake agent installed as "claude" for the PageIndex phase. A trigger the
// tests add records every progress write of a session.
#include "db/models/scan_session.h"
#include "server/routes/memory/memory_routes_fixture.h"
#include "services/knowledge/full_scan/pipeline.h"
#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::models::ScanSession;

// Runs scans against real repositories and reads the outcome back through the routes. Scans go on
// in the background, so the tests poll the session and then check the tables, the progress log and
// the files on disk.
class ScanRoutes : public MemoryRoutesTest {
 protected:
  ScanRoutes() {
    // Reset here and again in the destructor, so that agent state left by an earlier test does not
    // reach this one, nor the fake agent the next.
    services::knowledge_graph::llm_cli::reset_agent_for_tests();
    // One line of scenario makes the fake agent print an empty JSON object as its answer.
    std::ofstream(agent_.scenario) << Json{{"actions", {{{"action", "print"}, {"text", "{}"}}}}}.dump() << "\n";
    sql("CREATE TABLE scan_progress_log (processed INTEGER, path TEXT)");
    // SQLite fires this whenever an UPDATE sets processed_files, even to the same value, so the
    // log holds one row per progress write and not per change.
    sql("CREATE TRIGGER scan_progress_logged AFTER UPDATE OF processed_files ON scan_sessions"
        " BEGIN INSERT INTO scan_progress_log VALUES (NEW.processed_files, NEW.last_processed_path); END");
  }
  ~ScanRoutes() override { services::knowledge_graph::llm_cli::reset_agent_for_tests(); }

  // Returns the whole reply, message included, for tests that look at more than its data.
  Json post(const std::string& path, const Json& body) { return json(send("POST", "/api/memory" + path, body.dump())); }
  test::HttpReply post_reply(const std::string& path, const Json& body) {
    return send("POST", "/api/memory" + path, body.dump());
  }
  test::HttpReply get_reply(const std::string& path) { return call("GET", "/api/memory" + path); }

  // A git repository registered with the backend.
  test::GitRepo& repo(const std::string& name) {
    // Held by pointer, so the reference returned stays valid when a later call makes the vector
    // grow; several tests keep two or three of them.
    repos_.push_back(std::make_unique<test::GitRepo>(dir_.path() / name));
    auto& r = *repos_.back();
    // Git does not track empty directories, so the first commit needs a file. Its name matches
    // none of the extensions in config, which keeps it out of the counts.
    r.write(".keep", "");
    r.commit_all("start");
    EXPECT_EQ(call("POST", "/api/repos", Json{{"path", r.path().string()}}).status, 200u);
    return r;
  }
  // The display names matter: they decide the order in which a scan takes the repositories.
  std::string project_of(const std::vector<std::pair<std::string, std::string>>& repos) {
    Json list = Json::array();
    for (const auto& [name, path] : repos) list.push_back({{"display_name", name}, {"git_repo_path", path}});
    return data(call("POST", "/api/projects", Json{{"name", "p"}, {"repositories", list}}))["id"];
  }
  // Spells out all six fields, because a config with one left out is refused.
  static Json config(std::uint64_t batch, Json extensions = Json::array({".md", ".rs", ".txt"})) {
    return {{"max_file_size_bytes", 1048576}, {"exclude_patterns", Json::array()}, {"include_extensions", extensions},
            {"batch_size", batch},            {"concurrency", 1},                 {"resumable", true}};
  }
  // The session once its status is no longer "running".
  Json finished(const std::string& id) {
    Json s;
    // Polls every 20 ms for up to a minute. On a timeout the last session read is returned, still
    // "running", and the caller's check of the status fails. A paused session also ends the wait.
    test::eventually(
        [&] {
          s = data(get_reply("/scan-sessions/" + id));
          return s["status"] != "running";
        },
        60s, 20ms);
    return s;
  }
  Json log() {
    // rowid follows the order of insertion, so the rows come back in the order the batches were
    // written.
    auto rows = db::fetch_all<std::tuple<std::int64_t, std::optional<std::string>>>(
        state_->db.pool(), "SELECT processed, path FROM scan_progress_log ORDER BY rowid");
    Json out = Json::array();
    for (const auto& [n, p] : *rows) out.push_back({n, p ? Json(*p) : Json(nullptr)});
    return out;
  }
  // The pipeline run directly on the session, its pause poll short.
  void run_task(const std::string& id, const std::vector<std::string>& repos, Json cfg) {
    // The start route gives a session that is already running. Tests that need it paused or
    // cancelled before the first step prepare the row with session() and start the pipeline here.
    auto config = utils::json::from_json<services::full_scan::ScanConfig>(cfg.dump());
    ASSERT_TRUE(config);
    // Nothing waits for the detached task, so its progress and its end are seen only through the
    // session row.
    boost::asio::co_spawn(test::test_runtime().executor(),
                          services::full_scan::full_scan_task({state_->db, id, repos, *config, 30ms}),
                          boost::asio::detached);
  }
  // Writes just the row, with no pipeline behind it, so it keeps the status given until a route or
  // a test changes it.
  std::string session(const std::string& dir, const std::string& status) {
    auto s = ScanSession::create(state_->db.pool(), {std::nullopt, dir, std::nullopt});
    EXPECT_TRUE(s);
    EXPECT_TRUE(ScanSession::update_status(state_->db.pool(), s->id, status));
    return s->id;
  }

  // Declared first because agent_ is built from its path. Members are destroyed in reverse, so the
  // directory outlives the repositories and the agent inside it.
  test::TempDir dir_;
  std::vector<std::unique_ptr<test::GitRepo>> repos_;
  test::PromptAgentOnPath agent_{dir_.path()};
};

TEST_F(ScanRoutes, AFullScanChunksInBatchesThenBuildsTheIndex) {
  auto& r = repo("big");
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    // Three digits make the order by name the same as the order by number, which the batch ends
    // expected below rely on.
    char name[32];
    std::snprintf(name, sizeof name, "docs/f%03d.md", i);
    names.push_back(name);
    r.write(name, "# Title " + std::to_string(i) + "\n\nSome text.\n");
  }
  r.write("docs/latin1.txt", std::string("caf\xe9\n"));  // not UTF-8: counted, no rows
  r.commit_all("docs");
  auto started = data(post_reply("/full-scan/start", {{"workspace_dir", r.path().string()}, {"config", config(50)}}));
  EXPECT_EQ(started["status"], "running");
  // The config is kept as text and compared after parsing, so the order of its keys does not
  // matter.
  EXPECT_EQ(Json::parse(started["config_json"].get<std::string>()), config(50)) << started;
  auto s = finished(started["id"]);
  EXPECT_EQ(s["status"], "completed") << s;
  // 120 Markdown files and latin1.txt, whose extension is also in the list.
  EXPECT_EQ(s["total_files"], 121);
  EXPECT_EQ(s["processed_files"], 121);
  EXPECT_EQ(s["errors"], "[]");
  EXPECT_FALSE(s["completed_at"].is_null());
  // One row per batch with the last path in it. Numbering starts at 0, so the 50th file is f049
  // and the 100th f099; the last batch holds the other 21 and ends with latin1.txt, which sorts
  // after every f name.
  EXPECT_EQ(log(), Json::parse(R"([[50, "docs/f049.md"], [100, "docs/f099.md"], [121, "docs/latin1.txt"]])"));
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE source = 'full_scan'"), 120);
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE path = 'docs/latin1.txt'"), 0);
  // A chunk's id begins with its path and first line. The embedding is still null, as the scan
  // only writes the text.
  EXPECT_GE(count("SELECT count(*) FROM memory_chunks WHERE path = 'docs/f007.md' AND id LIKE 'docs/f007.md:1:%'"
                  " AND chunk_type = 'markdown' AND source = 'full_scan' AND embedding IS NULL"),
            1);
  // The database is new for this test, so the whole table belongs to this scan.
  EXPECT_EQ(s["total_chunks"], count("SELECT count(*) FROM memory_chunks"));

  // A rescan keeps embeddings and summaries and clears the model.
  sql("UPDATE memory_chunks SET embedding = '[1]', summary = 's', summary_model = 'sm', model = 'm'");
  // Emptied so that the count below covers the second scan alone.
  sql("DELETE FROM scan_progress_log");
  auto again = data(post_reply("/full-scan/start", {{"workspace_dir", r.path().string()}, {"config", config(0)}}));
  EXPECT_EQ(finished(again["id"])["status"], "completed");
  EXPECT_EQ(log().size(), 121u) << "batch size 0 is one file a batch";
  // Equal counts mean that every row kept its embedding and summary, not merely some of them.
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks WHERE embedding = '[1]' AND summary = 's' AND model IS NULL"),
            count("SELECT count(*) FROM memory_chunks"));
}

TEST_F(ScanRoutes, RepositoriesWithoutFilesOrModulesAndMissingDirectories) {
  auto& empty = repo("empty");
  auto done = finished(data(post_reply("/full-scan/start", {{"workspace_dir", empty.path().string()}}))["id"]);
  EXPECT_EQ(done["status"], "completed");
  // None of the three counts is negative, so a sum of 0 means each of them is 0.
  EXPECT_EQ(done["total_files"].get<int>() + done["total_modules"].get<int>() + done["processed_files"].get<int>(), 0);
  // With no modules the scan leaves no index directory behind.
  EXPECT_FALSE(fs::exists(empty.path() / ".zelqo"));

  // A missing or relative directory is refused, and nothing is created for it.
  for (const std::string& dir : std::vector<std::string>{(empty.path() / "gone").string(),
                                                         (dir_.path() / "gone").string(), "relative/dir"}) {
    // The three cases are a missing directory inside a registered repository, a missing one
    // outside and a relative path.
    auto refused = post_reply("/full-scan/start", {{"workspace_dir", dir}});
    EXPECT_EQ(refused.status, 400u) << dir << refused.body;
    EXPECT_FALSE(fs::exists(dir)) << dir;
  }
  // A relative directory would resolve against the working directory of the process, so that place
  // is checked as well.
  EXPECT_FALSE(fs::exists(fs::current_path() / ".zelqo" / "pageindex"));

  // Files without modules: chunked, no index. Modules without matching files: an index.
  auto& notes = repo("notes");
  notes.write("README.md", "# notes\n");
  notes.commit_all("notes");
  auto& crate = repo("crate");
  crate.write("Cargo.toml", "[package]\nname = \"crate\"\n");
  crate.write("src/lib.rs", "pub fn f() {}\n");
  crate.commit_all("crate");
  auto project = project_of({{"a-notes", notes.path().string()}, {"b-crate", crate.path().string()}});
  // Only .md files are wanted, so README.md is the one file counted, while Cargo.toml still makes
  // b-crate a module to index.
  auto s = finished(data(post_reply("/full-scan/start", {{"project_id", project}, {"config", config(50, {".md"})}}))["id"]);
  EXPECT_EQ(s["status"], "completed") << s;
  EXPECT_EQ(s["workspace_dir"], crate.path().string()) << "the first by the repositories' display names";
  EXPECT_EQ(s["total_files"], 1);
  EXPECT_EQ(s["total_modules"], s["processed_modules"]);
  EXPECT_GE(s["total_modules"].get<int>(), 1);
  EXPECT_TRUE(fs::exists(crate.path() / ".zelqo" / "pageindex" / "_manifest.json"));
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE path = 'README.md'"), 1);

  // Two repositories holding README.md leave one row, the later one's.
  auto& other = repo("other");
  other.write("README.md", "# other, longer\n");
  other.commit_all("other");
  auto both = project_of({{"a", notes.path().string()}, {"b", other.path().string()}});
  finished(data(post_reply("/full-scan/start", {{"project_id", both}, {"config", config(50, {".md"})}}))["id"]);
  // The size tells the rows apart: "# other, longer" with its newline is 16 bytes, "# notes" with
  // its newline only 8.
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE path = 'README.md' AND size = 16"), 1);
}

TEST_F(ScanRoutes, StartRefusalsAndTheActiveSession) {
  auto& r = repo("r");
  auto project = project_of({{"r", r.path().string()}});
  struct Case {
    Json body;
    unsigned status;
    std::string message;  // a prefix
  };
  // An unknown but valid project id gets the same answer as a project without repositories. The
  // last case names the parent of the repository, which exists but is not itself registered.
  for (const auto& c : std::vector<Case>{
           {{{"project_id", "abc"}}, 400, "invalid project_id: "},
           {Json::object(), 400, "either project_id or workspace_dir is required"},
           {{{"project_id", utils::Uuid::new_v4().to_string()}}, 400, "project has no repositories"},
           {{{"workspace_dir", dir_.path().string()}}, 400,
            "workspace_dir is outside every registered repository and workspace directory: " + dir_.path().string()},
       }) {
    auto reply = post_reply("/full-scan/start", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << reply.body;
    EXPECT_TRUE(json(reply)["message"].get<std::string>().starts_with(c.message)) << reply.body;
  }
  auto partial = config(50);
  partial.erase("resumable");
  // A config with a missing field is refused as a whole; no default fills the gap.
  EXPECT_GE(post_reply("/full-scan/start", {{"project_id", project}, {"config", partial}}).status, 400u);
  EXPECT_EQ(count("SELECT count(*) FROM scan_sessions"), 0) << "nothing written for a refusal";

  // The newest active session decides: running refuses, paused does not.
  auto running = session(r.path().string(), "running");
  // session() creates its row without a project, so the project is set afterwards to make this the
  // session that blocks the start.
  sql("UPDATE scan_sessions SET project_id = ? WHERE id = ?", project, running);
  auto conflict = post_reply("/full-scan/start", {{"project_id", project}});
  EXPECT_EQ(conflict.status, 409u);
  EXPECT_EQ(json(conflict)["message"], "Scan already running for this project");
  std::string upper = project;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto other = data(post_reply("/full-scan/start", {{"project_id", upper}}));
  EXPECT_EQ(other["project_id"], upper);
  EXPECT_EQ(other["workspace_dir"], r.path().string());
  finished(other["id"]);
  sql("UPDATE scan_sessions SET status = 'paused' WHERE id = ?", running);
  auto paused_ok = data(post_reply("/full-scan/start", {{"project_id", project}}));
  finished(paused_ok["id"]);
  // The scans started since then have completed, so the paused session is the one still active.
  EXPECT_EQ(data(get_reply("/scan-sessions/active?project_id=" + project))["id"], running) << "the paused one";
  // Without a project id the answer is null data, not an error.
  EXPECT_TRUE(data(get_reply("/scan-sessions/active")).is_null());
}

TEST_F(ScanRoutes, PauseResumeCancelAndProgress) {
  struct Case {
    std::string from, route;
    std::string message;  // empty: allowed
  };
  const std::string refused = "Scan session is not in a resumable state: ";
  for (const auto& c : std::vector<Case>{
           {"running", "pause", ""},
           {"paused", "pause", refused + "Cannot pause session in state: paused"},
           {"paused", "resume", ""},
           {"running", "resume", refused + "Cannot resume session in state: running"},
           {"running", "cancel", ""},
           {"paused", "cancel", ""},
           {"completed", "cancel", refused + "Cannot cancel session in state: completed"},
           {"cancelled", "resume", refused + "Cannot resume session in state: cancelled"},
       }) {
    // Each case gets its own session, so no transition affects the next. The directory /w need not
    // exist, as only the row is used.
    auto id = session("/w", c.from);
    auto reply = post_reply("/full-scan/" + id + "/" + c.route, Json::object());
    if (c.message.empty()) {
      auto d = data(reply);
      // Two checks in one: for resume the session returned must be running, for pause and cancel
      // the data as a whole must be null.
      EXPECT_EQ(c.route == "resume" ? d["status"] : Json(nullptr), c.route == "resume" ? Json("running") : d) << d;
    } else {
      EXPECT_EQ(reply.status, 409u) << "the session's state, not ours";
      EXPECT_EQ(json(reply)["message"], c.message);
    }
  }
  auto cancelled = session("/w", "running");
  post_reply("/full-scan/" + cancelled + "/cancel", Json::object());
  // Cancelling does not set a completion time; a scan that runs to its end does.
  EXPECT_TRUE(data(get_reply("/scan-sessions/" + cancelled))["completed_at"].is_null());

  // A session that is not there is not found, whatever the route; counts below zero are refused.
  for (const auto* route : {"pause", "resume", "cancel"}) {
    auto reply = post_reply(std::string("/full-scan/nope/") + route, Json::object());
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(json(reply)["message"], "Scan session not found: nope");
  }
  for (const auto* target : {"/full-scan/nope/progress", "/scan-sessions/nope"}) {
    auto reply = get_reply(target);
    EXPECT_EQ(reply.status, 404u) << target;
    EXPECT_EQ(json(reply)["message"], "Scan session not found: nope");
  }
  const auto existing = session("/w", "running");
  // The bodies are well formed, so the 404 can come only from the missing session.
  for (const auto& [path, body] : std::vector<std::pair<std::string, Json>>{
           {"status", {{"status", "x"}}},
           {"progress", {{"processed_files", 1}, {"total_chunks", 1}, {"embeddings_generated", 0}}},
           {"total-files", {{"total_files", 3}}}}) {
    auto reply = send("PUT", "/api/memory/scan-sessions/nope/" + path, body.dump());
    EXPECT_EQ(reply.status, 404u) << path;
    EXPECT_EQ(json(reply)["message"], "Scan session not found: nope");
  }
  // Now the session exists and just one value is negative, so the refusal must name that field.
  for (const auto& [path, body, field] : std::vector<std::tuple<std::string, Json, std::string>>{
           {"progress", {{"processed_files", -1}, {"total_chunks", 1}, {"embeddings_generated", 0}}, "processed_files"},
           {"progress", {{"processed_files", 1}, {"total_chunks", 1}, {"embeddings_generated", 0},
                         {"summaries_generated", -2}}, "summaries_generated"},
           {"total-files", {{"total_files", -3}}, "total_files"}}) {
    auto reply = send("PUT", "/api/memory/scan-sessions/" + existing + "/" + path, body.dump());
    EXPECT_EQ(reply.status, 400u) << path;
    EXPECT_EQ(json(reply)["message"], "`" + field + "` must not be negative");
  }
  // The refused -3 has left the stored total as it was.
  EXPECT_EQ(data(get_reply("/scan-sessions/" + existing))["total_files"], 0);

  // Progress: 40 of 80 files, 0 of 20 modules; malformed errors count 0.
  auto made = data(post_reply("/scan-sessions", Json::array({nullptr, "/w"})));
  EXPECT_EQ(made["config_json"], "{}");
  const std::string id = made["id"];
  auto fresh = data(get_reply("/full-scan/" + id + "/progress"));
  // Both totals are still 0 here, and the percentage is 0.0 instead of a division by zero.
  EXPECT_EQ(fresh["progress_percent"], 0.0);
  EXPECT_TRUE(fresh["current_file"].is_null() && fresh["estimated_remaining_seconds"].is_null());
  data(send("PUT", "/api/memory/scan-sessions/" + id + "/total-files", Json{{"total_files", 80}}.dump()));
  data(send("PUT", "/api/memory/scan-sessions/" + id + "/progress",
            Json{{"processed_files", 40}, {"last_processed_path", "a.rs"}, {"total_chunks", 7},
                 {"embeddings_generated", 0}, {"summaries_generated", 2}}
                .dump()));
  // Completes the sum: files and modules count alike, so (40 + 0) / (80 + 20) gives 40 percent.
  // The errors text is deliberately not JSON.
  sql("UPDATE scan_sessions SET total_modules = 20, errors = 'oops' WHERE id = ?", id);
  auto p = data(get_reply("/full-scan/" + id + "/progress"));
  EXPECT_EQ(p["progress_percent"], 40.0);
  EXPECT_EQ(p["errors_count"], 0);
  EXPECT_EQ(p["current_file"], "a.rs");
  // The next error restarts the malformed text as a one-element array.
  ASSERT_TRUE(ScanSession::append_error(state_->db.pool(), id, "a \"quoted\"\nline"));
  EXPECT_EQ(data(get_reply("/full-scan/" + id + "/progress"))["errors_count"], 1);
  // json_array_length raises an error on malformed JSON, so a result of 1 also shows that the
  // quotes and the newline were escaped.
  EXPECT_EQ(count("SELECT json_array_length(errors) FROM scan_sessions WHERE id = '" + id + "'"), 1);
  EXPECT_GE(send("PUT", "/api/memory/scan-sessions/" + id + "/progress", Json{{"processed_files", 1}}.dump()).status,
            400u);
  EXPECT_EQ(data(get_reply("/scan-config"))["exclude_patterns"].back(), ".sqlx");
}

TEST_F(ScanRoutes, PausedScansWaitAndCancelledOnesStayCancelled) {
  auto& r = repo("r");
  // 120 of these and src/lib.rs make the 121 files expected below; Cargo.toml has no matching
  // extension and only provides the module.
  for (int i = 0; i < 120; ++i) r.write("f" + std::to_string(i) + ".md", "# " + std::to_string(i) + "\n");
  r.write("Cargo.toml", "[package]\nname = \"r\"\n");
  r.write("src/lib.rs", "pub fn f() {}\n");
  r.commit_all("files");

  // Paused before its first batch: it waits, then goes on once resumed.
  auto paused = session(r.path().string(), "paused");
  run_task(paused, {r.path().string()}, config(50));
  // The total is written after discovery, so seeing it shows that the task is under way and that
  // the 0 checked below is not just a scan that has yet to start.
  ASSERT_TRUE(test::eventually([&] { return data(get_reply("/scan-sessions/" + paused))["total_files"] == 121; }, 20s));
  // Several of the 30 ms polls pass in this time, enough for a scan that ignored the pause to
  // write a batch.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(data(get_reply("/scan-sessions/" + paused))["processed_files"], 0);
  // Changes the status that the waiting task polls, so the same task carries on.
  data(post_reply("/full-scan/" + paused + "/resume", Json::object()));
  auto resumed = finished(paused);
  EXPECT_EQ(resumed["status"], "completed");
  EXPECT_EQ(resumed["processed_files"], 121);
  EXPECT_EQ(resumed["processed_modules"], resumed["total_modules"]);

  // Cancelled just before the PageIndex phase (no files match): no build, still "cancelled".
  fs::remove_all(r.path() / ".zelqo");
  auto cancelled = session(r.path().string(), "cancelled");
  run_task(cancelled, {r.path().string()}, config(50, {".nothing"}));
  // The module total is written before the phase begins, so a value other than 0 shows the task
  // got that far.
  ASSERT_TRUE(test::eventually([&] { return data(get_reply("/scan-sessions/" + cancelled))["total_modules"] != 0; }, 20s));
  std::this_thread::sleep_for(300ms);
  auto s = data(get_reply("/scan-sessions/" + cancelled));
  EXPECT_EQ(s["status"], "cancelled");
  EXPECT_EQ(s["processed_modules"], 0);
  EXPECT_FALSE(fs::exists(r.path() / ".zelqo"));
}

TEST_F(ScanRoutes, AFailedChunkWriteIsRecordedAndTheScanGoesOn) {
  auto& r = repo("r");
  r.write("a.md", "# a\n");
  r.commit_all("a");
  // Every insert of a chunk now fails, while the rows for files can still be written.
  sql("CREATE TRIGGER scan_chunks_refused BEFORE INSERT ON memory_chunks BEGIN SELECT RAISE(ABORT, 'chunk writes refused'); END");
  auto s = finished(data(post_reply("/full-scan/start", {{"workspace_dir", r.path().string()}}))["id"]);
  EXPECT_EQ(s["status"], "completed");
  auto errors = Json::parse(s["errors"].get<std::string>());
  // One file makes one batch, and its failed write leaves exactly one error.
  ASSERT_EQ(errors.size(), 1u) << errors;
  EXPECT_NE(errors[0].get<std::string>().find("chunk writes refused"), std::string::npos) << errors;
  // The file's row stays although its chunks failed, so a row in memory_files does not prove that
  // the file has chunks.
  EXPECT_EQ(count("SELECT count(*) FROM memory_files WHERE path = 'a.md'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM memory_chunks"), 0);
}

TEST_F(ScanRoutes, BuildingBlocks) {
  auto& a = repo("a");
  a.write("src/lib.rs", "pub fn f() {}\n");
  a.write("notes.md", "# n\n");
  // The byte 0xff occurs nowhere in valid UTF-8.
  a.write("bad.rs", std::string("fn \xff\n"));
  a.commit_all("a");
  fs::create_symlink("/etc/hostname", a.path() / "out.rs");
  auto rs = data(post_reply("/full-scan/discover", {{"workspace_dir", a.path().string()}, {"include_extensions", {"rs"}}}));
  auto dotted =
      data(post_reply("/full-scan/discover", {{"workspace_dir", a.path().string()}, {"include_extensions", {".rs"}}}));
  EXPECT_EQ(rs, dotted);
  // Discovery lists the file that is not UTF-8; it is the chunker that leaves it out. The list is
  // in path order, with bad.rs before src/lib.rs.
  EXPECT_EQ(rs[0]["rel_path"], "bad.rs");
  const std::string file = (a.path() / "notes.md").string();
  // A path that exists but is a file gets the same answer as one that does not exist.
  for (const std::string& missing : {file, (a.path() / "gone").string()}) {
    auto as_dir = post_reply("/full-scan/discover", {{"workspace_dir", missing}});
    EXPECT_EQ(as_dir.status, 400u) << missing;
    EXPECT_EQ(json(as_dir)["message"], "workspace_dir is not an existing directory: " + missing);
  }

  // The last two paths both lead to notes.md, which lies inside the directory, once through .. and
  // once as an absolute path. They are left out all the same, so only src/lib.rs remains.
  auto chunks = data(post_reply("/full-scan/chunk-batch",
                                {{"workspace_dir", a.path().string()},
                                 {"file_paths", {"gone.rs", "bad.rs", "src/lib.rs", "out.rs", "../a/notes.md", file}}}));
  std::vector<std::string> paths;
  for (const auto& c : chunks) paths.push_back(c["file_path"]);
  EXPECT_EQ(paths, std::vector<std::string>{"src/lib.rs"}) << "missing, not UTF-8, leading out: left out";
  EXPECT_EQ(data(post_reply("/full-scan/chunk-batch", {{"workspace_dir", a.path().string()}, {"file_paths", Json::array()}})),
            Json::array());

  auto& b = repo("b");
  auto project = project_of({{"1", a.path().string()}, {"2", b.path().string()}});
  auto needs = data(post_reply("/full-scan/check-freshness", {{"project_id", project}}));
  EXPECT_EQ(needs["overall_status"], "needs_scan");
  EXPECT_EQ(needs["repos"][0]["freshness"]["has_manifest"], false);
  EXPECT_EQ(json(post_reply("/full-scan/check-freshness", Json::object()))["message"],
            "either project_id or workspace_dir is required");
  // Repository b holds nothing but .keep, yet the check below finds it fresh. This build therefore
  // writes a manifest even without modules, whereas a full scan of an empty repository leaves
  // none.
  for (auto* r : {&a, &b})
    EXPECT_TRUE(json(post_reply("/kg/pageindex/build", {{"workspace_dir", r->path().string()}}))["data"]["errors"].empty());
  auto fresh = data(post_reply("/full-scan/check-freshness", {{"workspace_dir", b.path().string()}}));
  EXPECT_EQ(fresh["overall_status"], "fresh_no_db") << fresh;
  // The chunk belongs to neither repository, yet it turns "fresh_no_db" into "all_fresh", because
  // the count covers the whole table.
  sql("INSERT INTO memory_chunks (id, path, source, start_line, end_line, text, chunk_type)"
      " VALUES ('c', 'p', 'memory', 1, 1, 't', 'code')");
  auto all = data(post_reply("/full-scan/check-freshness", {{"project_id", project}}));
  EXPECT_EQ(all["overall_status"], "all_fresh") << all;
  // The total appears on the first repository and the second shows 0, although neither owns the
  // chunk.
  EXPECT_EQ(all["repos"][0]["db_chunks_count"], 1);
  EXPECT_EQ(all["repos"][1]["db_chunks_count"], 0);

  // A symbol may come as an array in the order name, kind, line, visibility, or as an object with
  // those keys. The first file mixes both forms.
  auto map = data(post_reply("/repo-map", {{"workspace_dir", "/w"},
                                           {"entries",
                                            {{{"file_path", "a.rs"},
                                              {"symbols", Json::array({Json::array({"f", "function", 1, "public"}),
                                                                       {{"name", "g"}, {"kind", "k"}, {"line", 2}, {"visibility", "v"}},
                                                                       {{"name", "h"}, {"kind", "k"}, {"line", 3}, {"visibility", "v"}}})},
                                              {"line_count", 9},
                                              {"importance_score", 0.5}},
                                             {{"file_path", "b.md"}, {"symbols", Json::array()}, {"line_count", 1}, {"importance_score", 1}}}}}));
  EXPECT_EQ(map["total_files"], 2);
  // One symbol given as an array and two as objects, all in a.rs; b.md has none.
  EXPECT_EQ(map["total_symbols"], 3);
  // No language is given for a Markdown file, and the field is null instead of being left empty.
  EXPECT_TRUE(map["entries"][1]["language"].is_null());
  // The time is in UTC with its offset written as digits, not as a trailing Z.
  EXPECT_TRUE(map["generated_at"].get<std::string>().ends_with("+00:00"));
}

}  // namespace
}  // namespace zq::server::routes::testing
