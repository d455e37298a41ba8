// Terminal sessions with real shells on real pseudo-terminals: the shell
// choice and its prompt settings, input and output, sizes, errors, and the
// end of a session (no shell left behind).
#include "services/live/pty/pty_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::pty {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything a session printed so far, read with time limits.
struct Screen {
  PtyOutput output;
  std::string text;
  std::vector<std::size_t> chunk_sizes;
  bool ended = false;

  // Reads until `needle` shows up; false when 10 s pass or the output ends first.
  bool wait_for(std::string_view needle) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (text.find(needle) == std::string::npos) {
      if (ended || std::chrono::steady_clock::now() >= deadline) return false;
      auto chunk = output.receive_blocking(100ms);
      if (!chunk) {
        ended = output.finished();
        continue;
      }
      chunk_sizes.push_back(chunk->size());
      text += *chunk;
    }
    return true;
  }
  bool wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      if (auto chunk = output.receive_blocking(100ms)) text += *chunk;
      else ended = output.finished();
    }
    return ended;
  }
};

bool process_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;  // a zombie would still answer
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class PtySessions : public ::testing::Test {
 protected:
  std::pair<utils::Uuid, Screen> open(std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto started = utils::block_on(service.create_session(tmp.path(), cols, rows));
    if (!started) throw std::runtime_error(started.error().to_string());
    return {started->session_id, Screen{std::move(started->output), {}, {}, false}};
  }
  void type(const utils::Uuid& id, std::string_view line) {
    auto written = service.write(id, line);
    ASSERT_TRUE(written) << written.error().to_string();
  }
  // The shell's process id, as it prints it.
  pid_t shell_pid(const utils::Uuid& id, Screen& screen) {
    type(id, "echo \"pid=<$$>\"\n");
    EXPECT_TRUE(screen.wait_for(">\r\n")) << screen.text;
    std::smatch m;
    const std::string text = screen.text;
    if (!std::regex_search(text, m, std::regex("pid=<([0-9]+)>"))) return -1;
    return static_cast<pid_t>(std::stol(m[1]));
  }
  fs::path fake_shell(const std::string& name, const std::string& script) {
    const fs::path path = tmp / "bin" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << script;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  test::TempDir tmp;
  test::ScopedEnv home{"HOME", tmp.path().c_str()};
  PtyService service;
};

TEST_F(PtySessions, ShShellGetsThePlainPromptAndTerminalSettings) {
  for (const char* shell : {static_cast<const char*>(nullptr), "sh", "/nowhere/zsh"}) {
    test::ScopedEnv env("SHELL", shell);
    auto [id, screen] = open();
    type(id, "echo \"[$ZELQO_TERMINAL|$TERM|$COLORTERM|$PS1]\"\n");
    EXPECT_TRUE(screen.wait_for("[1|xterm-256color|truecolor|$ ]")) << (shell ? shell : "unset") << screen.text;
    service.close_session(id);
  }
}

TEST_F(PtySessions, BashPromptComesFromAPromptCommandThatRemovesItself) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash here";
  test::ScopedEnv env("SHELL", "/bin/bash");
  auto [id, screen] = open();
  type(id, "echo \"[${PROMPT_COMMAND-unset}|$PS1|$ZELQO_TERMINAL]\"\n");
  EXPECT_TRUE(screen.wait_for("[unset|$ |1]\r\n")) << screen.text;
  service.close_session(id);
}

TEST_F(PtySessions, ZshGetsItsPromptTypedInAndTheScreenCleared) {
  // Prints the first line it reads with what it was given; the form feed
  // after it shows as the terminal's echo.
  test::ScopedEnv env("SHELL", fake_shell("zsh", "IFS= read -r line\n"
                                                 "printf '<%s|%s|%s>\\n' \"$line\" \"$(env | grep -c '^PS1=')\" \"$ZELQO_TERMINAL\"\n"
                                                 "exec sleep 30\n")
                                   .c_str());
  auto [id, screen] = open();
  EXPECT_TRUE(screen.wait_for("< PROMPT='$ '; RPROMPT=''|0|1>")) << screen.text;
  EXPECT_NE(screen.text.find("^L"), std::string::npos) << screen.text;
  service.close_session(id);
  EXPECT_TRUE(screen.wait_for_end());
}

TEST_F(PtySessions, EchoAndSizeChanges) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open(80, 24);
  type(id, "echo round-$((20+3))-trip\n");
  EXPECT_TRUE(screen.wait_for("round-23-trip\r\n")) << screen.text;
  type(id, "stty size\n");
  EXPECT_TRUE(screen.wait_for("24 80\r\n")) << screen.text;
  ASSERT_TRUE(service.resize(id, 100, 30));
  type(id, "stty size\n");
  EXPECT_TRUE(screen.wait_for("30 100\r\n")) << screen.text;
  service.close_session(id);
}

TEST_F(PtySessions, LongOutputArrivesInOrderInBoundedChunks) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  type(id, "seq 1 3000; echo done-$((1+1))\n");
  ASSERT_TRUE(screen.wait_for("done-2\r\n")) << screen.text.substr(0, 200);
  std::string expected;
  for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_NE(screen.text.find(expected), std::string::npos);
  EXPECT_GT(screen.chunk_sizes.size(), 1u);
  for (auto size : screen.chunk_sizes) {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 4096u);
  }
  service.close_session(id);
}

TEST_F(PtySessions, UnknownAndClosedSessionsAndABadDirectory) {
  const auto unknown = utils::Uuid::new_v4();
  service.close_session(unknown);
  auto written = service.write(unknown, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(), "Session not found: " + unknown.to_string());
  auto sized = service.resize(unknown, 10, 10);
  ASSERT_FALSE(sized);
  EXPECT_EQ(sized.error().kind, PtyError::Kind::SessionNotFound);

  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  const PtyService copy = service;  // copies share the sessions
  copy.close_session(id);
  EXPECT_EQ(service.write(id, "x").error().to_string(), "Session not found: " + id.to_string());
  EXPECT_EQ(service.resize(id, 1, 1).error().to_string(), "Session not found: " + id.to_string());

  auto missing = utils::block_on(service.create_session(tmp / "missing", 80, 24));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("Failed to create PTY: ")) << missing.error().to_string();
}

TEST_F(PtySessions, ClosingEndsTheShellAndLeavesNoZombie) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  const pid_t pid = shell_pid(id, screen);
  ASSERT_GT(pid, 0) << screen.text;
  service.close_session(id);
  EXPECT_TRUE(screen.wait_for_end());
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(PtySessions, ADroppedReceiverEndsTheReaderAtTheNextChunk) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  const pid_t pid = shell_pid(id, screen);
  ASSERT_GT(pid, 0) << screen.text;
  { auto dropped = std::move(screen.output); }
  type(id, "echo more\n");
  EXPECT_TRUE(process_gone(pid)) << "the reader hangs the shell up and reaps it";
  service.close_session(id);
}

TEST_F(PtySessions, AnUnreadChannelHoldsTheShellBackAndClosingStillEndsIt) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  const pid_t pid = shell_pid(id, screen);
  ASSERT_GT(pid, 0) << screen.text;
  // Far more than the channel and the terminal hold together.
  const fs::path marker = tmp / "printed";
  type(id, "seq 1 400000; touch '" + marker.string() + "'\n");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(fs::exists(marker)) << "the shell waits while nobody reads";
  service.close_session(id);
  EXPECT_TRUE(screen.wait_for_end());
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(PtySessions, AReaderThatCatchesUpGetsEverything) {
  test::ScopedEnv env("SHELL", "/bin/sh");
  auto [id, screen] = open();
  type(id, "seq 1 400000; echo end-$((2+2))\n");
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(screen.wait_for("end-4\r\n"));
  EXPECT_NE(screen.text.find("\r\n399999\r\n400000\r\n"), std::string::npos);
  service.close_session(id);
}

}  // namespace
}  // namespace zq::services::pty
