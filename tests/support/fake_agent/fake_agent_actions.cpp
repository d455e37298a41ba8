/*
 * Carries out the scenario actions the modes have in common, on top of small helpers that read and
 * write descriptors directly. No input is buffered between calls, so one stdin reader can take
 * over where another stopped. A failed command or fork ends the whole process through die, while a
 * missing or mistyped JSON field throws to whoever called play_shared.
 */
#include "tests/support/fake_agent/fake_agent_actions.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

extern char** environ;

namespace zq::fake_agent {

using json = nlohmann::ordered_json;

void die(int code, const std::string& why) {
  std::string line = "fake_agent: " + why + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // Ends at once, without running destructors or exit handlers; the message is already out because
  // it went through write, not a stream.
  std::_Exit(code);
}

void write_line(int fd, const std::string& text) {
  // Whole lines, also when a mode writes from two threads.
  static std::mutex writing;
  std::lock_guard lock(writing);
  std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) std::_Exit(141);  // the reader went away
    done += static_cast<std::size_t>(n);
  }
}

// Takes one byte at a time so that nothing past the line feed is consumed and a later
// read_stdin_rest still gets it. End of input returns what was read so far, so an empty line and
// no input look alike.
std::string read_stdin_line() {
  std::string line;
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void read_stdin_lines(const std::function<void(const std::string&)>& on_line) {
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed: long lines are searched once
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    // One read may hold several lines or part of one. If 65536 bytes held no line feed, the next
    // search starts at 65536; after a line is cut off, the remainder is unsearched and starts
    // again at 0.
    for (std::size_t at; (at = pending.find('\n', scanned)) != std::string::npos;) {
      on_line(pending.substr(0, at));
      pending.erase(0, at + 1);
      scanned = 0;
    }
    scanned = pending.size();
  }
  if (!pending.empty()) on_line(pending);
}

std::string read_stdin_rest() {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

json env_values(const json& names) {
  json env = json::object();
  for (const auto& name : names) {
    const char* v = std::getenv(name.get<std::string>().c_str());
    env[name.get<std::string>()] = v ? json(v) : json(nullptr);
  }
  return env;
}

namespace {

void run_command(const std::vector<std::string>& argv) {
  if (argv.empty()) die(2, "run: empty argv");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) die(2, "run: cannot start " + argv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(2, "run: " + argv[0] + " failed");
}

void start_grandchild(const std::string& pid_file) {
  const pid_t pid = ::fork();
  if (pid < 0) die(2, "grandchild: fork failed");
  // The child keeps the inherited output descriptors open, so a reader of those pipes sees no end
  // of stream while it lives.
  if (pid == 0) {
    for (;;) ::pause();
  }
  // The temporary stream closes at the end of this statement, so the pid is written out before the
  // next action plays.
  std::ofstream(pid_file) << pid;
}

}  // namespace

bool play_shared(const json& a) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "print") {
    const int fd = a.value("stream", "stdout") == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
    const auto text = a.at("text").get<std::string>();
    for (int i = 0, n = a.value("count", 1); i < n; ++i) write_line(fd, text);
  } else if (kind == "print_hex") {
    std::string bytes;
    const auto hex = a.at("hex").get<std::string>();
    // Two digits make one byte: "41ff" gives 0x41 and 0xFF, and an odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    write_line(STDOUT_FILENO, bytes);
  } else if (kind == "write_file") {
    std::ofstream(a.at("path").get<std::string>()) << a.at("content").get<std::string>();
  } else if (kind == "run") {
    run_command(a.at("argv").get<std::vector<std::string>>());
  } else if (kind == "exit") {
    std::exit(a.at("code").get<int>());
  } else if (kind == "ignore_sigterm") {
    ::signal(SIGTERM, SIG_IGN);
  } else if (kind == "ignore_sigint") {
    ::signal(SIGINT, SIG_IGN);
  } else if (kind == "grandchild") {
    start_grandchild(a.at("pid_file").get<std::string>());
  } else {
    // Lets the calling mode try its own actions before rejecting the name.
    return false;
  }
  return true;
}

}  // namespace zq::fake_agent
