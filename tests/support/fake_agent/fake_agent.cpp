/*
 * Lets tests run a scripted agent in place of a real one. Scenario lines go into a file, and the
 * agent is started either by a shell command naming that file or as claude, found first on a
 * replaced PATH with the scenario's path in the environment.
 */
#include "tests/support/fake_agent/fake_agent.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>

#include "utils/fs/file_replace.h"

namespace zq::test {

namespace {

// Single quotes for the shell, each quote inside written as '\''.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  // The quote is closed, an escaped one added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::filesystem::path fake_agent_path() { return ZQ_FAKE_AGENT_PATH; }

std::string fake_agent_command(const std::filesystem::path& file, const std::vector<std::string>& actions) {
  // Replaced whole: an agent started from an earlier scenario may still be reading it.
  std::string text;
  for (const auto& a : actions) text += a + '\n';
  if (auto written = utils::replace_file(file, text, {.durable = false}); !written) throw written.error();
  return shell_quote(fake_agent_path().string()) + " --scenario " + shell_quote(file.string());
}

std::string droid_says(const std::string& text, const std::string& session_id) {
  const nlohmann::ordered_json event{{"type", "message"}, {"role", "assistant"}, {"id", "droid-message"},
                                     {"text", text},      {"timestamp", 1},         {"session_id", session_id}};
  // The event is dumped twice, since it travels as a string inside the action's own JSON line.
  return nlohmann::ordered_json{{"action", "print"}, {"text", event.dump()}}.dump();
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  // End of file and a read error both end the loop, returning what has arrived; on a pipe this
  // blocks until every writer has closed it.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Members initialize in the class's declaration order, so bin and path_value must be declared
// before path_env, which takes a pointer into path_value. The scenario file is only named here,
// not created.
PromptAgentOnPath::PromptAgentOnPath(const std::filesystem::path& dir)
    : bin(dir / "bin"),
      scenario(dir / "scenario.jsonl"),
      path_value(bin.string() + ":/usr/bin:/bin"),
      path_env("PATH", path_value.c_str()),
      scenario_env("FAKE_AGENT_SCENARIO", scenario.c_str()) {
  std::filesystem::create_directories(bin);
  // Throws if the link already exists, so each object needs a fresh directory.
  std::filesystem::create_symlink(fake_agent_path(), bin / "claude");
}

}  // namespace zq::test
