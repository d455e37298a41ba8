// The terminal socket with real shells on real pseudo-terminals: the checks
// before the upgrade, the working directory, bytes both ways, malformed
// frames, the shell's exit, and no shell left once the socket is gone.
#include "server/routes/process_routes_fixture.h"
#include "utils/text/base64url.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <thread>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Kind = test::WsClient::Event::Kind;

bool process_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// One terminal connection and what its shell printed so far.
struct Terminal {
  test::WsClient ws;
  std::string screen;
  bool ended = false;

  void type(std::string_view bytes) { ws.send_text(Json{{"type", "input"}, {"data", utils::base64_encode(bytes)}}.dump()); }
  // Reads output frames until `needle` shows up; false when 10 s pass or
  // the connection ends first. Every frame must be an output frame.
  bool wait_for(std::string_view needle) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (screen.find(needle) == std::string::npos) {
      if (ended || std::chrono::steady_clock::now() >= deadline) return false;
      auto e = ws.next(200ms);
      if (e.kind == Kind::ended) ended = true;
      if (e.kind != Kind::text) continue;
      auto frame = Json::parse(e.data, nullptr, false);
      EXPECT_EQ(frame.value("type", ""), "output") << e.data;
      EXPECT_EQ(e.data.find(R"({"type":"output","data":")"), 0u) << "\"type\" comes first: " << e.data;
      auto bytes = utils::base64_decode(frame.value("data", ""));
      EXPECT_TRUE(bytes) << e.data;
      if (bytes) screen += *bytes;
    }
    return true;
  }
  // The shell's process id, as it prints it.
  pid_t shell_pid() {
    type("echo \"pid=<$$>\"\n");
    EXPECT_TRUE(wait_for(">\r\n")) << screen;
    std::smatch m;
    const std::string text = screen;
    return std::regex_search(text, m, std::regex("pid=<([0-9]+)>")) ? static_cast<pid_t>(std::stol(m[1])) : -1;
  }
};

class TerminalRoutes : public ProcessRoutesTest {
 protected:
  // A workspace whose directory holds a directory for each of `made` among
  // its repositories `repos`.
  utils::Uuid workspace_with(const std::vector<std::string>& repos, const std::vector<std::string>& made = {}) {
    const fs::path dir = tmp_.path() / ("ws-" + std::to_string(++workspaces_));
    fs::create_directories(dir);
    for (const auto& name : made) fs::create_directories(dir / name);
    const auto id = workspace(task(project()), dir.string());
    for (const auto& name : repos) {
      auto repo = utils::Uuid::new_v4();
      sql("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)", repo,
          (tmp_.path() / "src" / name).string() + std::to_string(workspaces_), name, name);
      sql("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')",
          utils::Uuid::new_v4(), id, repo);
    }
    return id;
  }
  Terminal open(const utils::Uuid& workspace_id, const std::string& size = "") {
    auto ws = connect("/api/terminal/ws?workspace_id=" + workspace_id.to_string() + size);
    if (!ws) throw std::runtime_error("upgrade refused: " + std::to_string(ws.error().status) + " " + ws.error().body);
    return Terminal{std::move(*ws), {}, false};
  }
  // A shell that leaves `marker` behind when it starts, then is /bin/sh.
  fs::path marking_shell(const fs::path& marker) {
    const fs::path path = tmp_.path() / "bin" / "marking-sh";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexec /bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  test::ScopedEnv shell_{"SHELL", "/bin/sh"};
  int workspaces_ = 0;
};

TEST_F(TerminalRoutes, RelaysBytesBothWaysAndLeavesNoShellBehind) {
  const auto id = workspace_with({});
  auto term = open(id);
  term.type("stty size\n");
  EXPECT_TRUE(term.wait_for("24 80\r\n")) << "80 x 24 by default: " << term.screen;
  // `od` shows exactly the bytes of the next input frame.
  term.type("head -c 3 | od -An -c\n");
  term.type("ls\n");
  EXPECT_TRUE(term.wait_for("l   s  \\n")) << term.screen;
  const pid_t first = term.shell_pid();
  ASSERT_GT(first, 0);
  { auto gone = std::move(term); }
  EXPECT_TRUE(process_gone(first)) << "closing the socket ends the shell";

  auto again = open(id, "&cols=100&rows=30");
  const pid_t second = again.shell_pid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first) << "a new connection starts a new shell";
  again.type("stty size\n");
  EXPECT_TRUE(again.wait_for("30 100\r\n")) << again.screen;
  { auto gone = std::move(again); }
  EXPECT_TRUE(process_gone(second));
}

TEST_F(TerminalRoutes, StartsInTheOnlyRepositorysWorktreeElseInTheWorkspace) {
  struct Case {
    std::vector<std::string> repos, made;
    std::string subdir;
  } cases[] = {
      {{"api"}, {"api"}, "api"},
      {{"api", "web"}, {"api", "web"}, ""},
      {{"api"}, {}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    const auto id = workspace_with(c.repos, c.made);
    const auto dir = *workspace_row(id)->container_ref;
    auto term = open(id);
    term.type("echo \"cwd=<$(pwd -P)>\"\n");
    const std::string expected = fs::canonical(fs::path(dir) / c.subdir).string();
    EXPECT_TRUE(term.wait_for("cwd=<" + expected + ">")) << c.repos.size() << " " << term.screen;
  }
}

TEST_F(TerminalRoutes, MalformedFramesAreDroppedWithoutAReply) {
  auto term = open(workspace_with({}));
  term.ws.send_text("not json");
  term.ws.send_text(R"({"type":"paste","data":"bHMK"})");
  term.ws.send_text(R"({"type":"input","data":"bHMK="})");
  term.ws.send_text(R"({"type":"input","data":42})");
  term.ws.send_text(R"({"type":"resize","cols":100})");
  term.ws.send_text(R"({"type":"resize","cols":-1,"rows":30})");
  term.ws.send_text(R"({"type":"resize","cols":70000,"rows":30})");
  term.ws.send_binary("echo binary\n");
  term.type("stty size\n");
  EXPECT_TRUE(term.wait_for("24 80\r\n")) << term.screen;
  term.ws.send_text(R"({"type":"resize","cols":100,"rows":30})");
  term.type("stty size\n");
  EXPECT_TRUE(term.wait_for("30 100\r\n")) << term.screen;
  EXPECT_EQ(term.screen.find("binary"), std::string::npos) << term.screen;
}

TEST_F(TerminalRoutes, OutputStopsWhenTheShellExitsAndTheSocketStaysOpen) {
  auto term = open(workspace_with({}));
  const pid_t pid = term.shell_pid();
  term.type("exit\n");
  EXPECT_TRUE(process_gone(pid));
  term.type("echo late\n");
  for (;;) {
    auto e = term.ws.next(1s);
    if (e.kind == Kind::text) continue;  // what the shell printed before it ended
    EXPECT_EQ(e.kind, Kind::timeout) << "the server keeps the connection";
    break;
  }
  EXPECT_EQ(term.screen.find("late"), std::string::npos);
}

TEST_F(TerminalRoutes, AShellThatCannotStartIsReportedInOneErrorFrame) {
  const fs::path not_executable = tmp_.path() / "plain-file";
  std::ofstream(not_executable) << "not a program\n";
  test::ScopedEnv shell("SHELL", not_executable.c_str());
  auto term = open(workspace_with({}));
  auto first = term.ws.next(30s);
  ASSERT_EQ(first.kind, Kind::text);
  const auto frame = frame_json(first.data);
  EXPECT_EQ(first.data.find(R"({"type":"error","message":"Failed to create PTY: )"), 0u) << first.data;
  EXPECT_EQ(frame.size(), 2u);
  EXPECT_EQ(term.ws.next(30s).kind, Kind::ended);
}

TEST_F(TerminalRoutes, RefusalsComeBeforeTheUpgradeAndStartNothing) {
  const fs::path marker = tmp_.path() / "shell-started";
  test::ScopedEnv shell("SHELL", marking_shell(marker).c_str());
  const auto ready = workspace_with({});
  const auto no_dir = workspace(task(project()), "");
  sql("UPDATE workspaces SET container_ref = NULL WHERE id = ?", no_dir);
  const auto gone_dir = workspace(task(project()), (tmp_.path() / "gone").string());
  const std::string base = "/api/terminal/ws";

  struct Case {
    std::string target;
    test::HeaderList headers;
    unsigned status;
    std::string message;  // of the JSON envelope, when it is one
  } cases[] = {
      {base, {}, 400, ""},
      {base + "?workspace_id=nope", {}, 400, ""},
      {base + "?workspace_id=" + ready.to_string() + "&cols=70000", {}, 400, ""},
      {base + "?workspace_id=" + utils::Uuid::new_v4().to_string(), {}, 400, "Attempt not found"},
      {base + "?workspace_id=" + no_dir.to_string(), {}, 400, "Attempt has no workspace directory"},
      {base + "?workspace_id=" + gone_dir.to_string(), {}, 400, "Workspace directory does not exist"},
      {base + "?workspace_id=" + ready.to_string(), {{"Origin", "https://attacker.example"}}, 403, ""},
  };
  for (const auto& c : cases) {
    auto reply = refused_upgrade(c.target, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (!c.message.empty()) {
      EXPECT_EQ(refusal(reply), c.message) << c.target;
    }
  }
  auto plain = get(base + "?workspace_id=" + ready.to_string());
  EXPECT_EQ(plain.status, 400u) << "not an upgrade request";
  EXPECT_FALSE(fs::exists(marker)) << "no shell started";
}

}  // namespace
}  // namespace zq::server::routes::testing
