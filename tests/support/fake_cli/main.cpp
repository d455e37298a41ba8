// A stand-in for the code hosts' command-line tools, installed under the
// names "gh" and "az" on a test PATH. It answers from a scenario file
// ($ZQ_FAKE_CLI_SCENARIO):
//   {"gh": [{"args": [prefix…], "replies": [{"stdout": "", "stderr": "", "exit": 0}, …]}], "az": […]}
// The first entry whose "args" begin the command line answers; its replies
// are used in turn (the last one repeats), so a retry can fail then succeed.
// A reply's "run", when given, is a shell command run first in the working
// directory (as gh's checkout runs git); its failure is the run's.
// Each run is appended to $ZQ_FAKE_CLI_LOG as one JSON line: the arguments as
// received, as az would read them, the working directory and the contents of
// the files gh or az would read (the --body-file, every "@" file).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// What the run read, and with which permission bits, for the record.
json g_modes = json::object();

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void record_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) g_modes[path] = st.st_mode & 07777;
}

// az reads "@FILE" and "key=@FILE" as the file's contents, less one trailing line feed.
std::optional<std::string> expand_az(const std::string& arg, json& files) {
  std::string prefix;
  std::string value = arg;
  if (arg.empty() || arg[0] != '@') {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || arg.compare(eq + 1, 1, "@") != 0) return arg;
    prefix = arg.substr(0, eq + 1);
    value = arg.substr(eq + 1);
  }
  const std::string path = value.substr(1);
  auto contents = read_file(path);
  if (!contents) return std::nullopt;
  files[path] = *contents;
  record_mode(path);
  if (!contents->empty() && contents->back() == '\n') contents->pop_back();
  return prefix + *contents;
}

bool begins_with(const std::vector<std::string>& args, const json& prefix) {
  if (!prefix.is_array() || prefix.size() > args.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (prefix[i].get<std::string>() != args[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = std::filesystem::path(argv[0]).filename().string();
  const char* scenario_path = std::getenv("ZQ_FAKE_CLI_SCENARIO");
  const char* log_path = std::getenv("ZQ_FAKE_CLI_LOG");
  if (!scenario_path || !log_path) {
    std::cerr << "fake cli: ZQ_FAKE_CLI_SCENARIO and ZQ_FAKE_CLI_LOG must be set\n";
    return 98;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);

  json files = json::object();
  std::vector<std::string> seen = args;
  if (tool == "az") {
    for (auto& a : seen) {
      auto expanded = expand_az(a, files);
      if (!expanded) {
        std::cerr << "ERROR: cannot read the file named by " << a << "\n";
        return 2;
      }
      a = *expanded;
    }
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--body-file")
      if (auto contents = read_file(args[i + 1])) {
        files[args[i + 1]] = *contents;
        record_mode(args[i + 1]);
      }

  const json scenario = json::parse(read_file(scenario_path).value_or("{}"));
  const json entries = scenario.value(tool, json::array());
  int entry = -1;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (begins_with(seen, entries[i].value("args", json::array()))) {
      entry = static_cast<int>(i);
      break;
    }

  // One run at a time past this point, so that concurrent runs count their turns right.
  const int fd = ::open(log_path, O_RDWR | O_CREAT | O_APPEND, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 99;
  std::size_t turn = 0;
  {
    std::istringstream log(read_file(log_path).value_or(""));
    for (std::string line; std::getline(log, line);) {
      const json run = json::parse(line);
      if (run["tool"] == tool && run["entry"] == entry) ++turn;
    }
  }
  char cwd[4096];
  const json record{{"tool", tool},
                    {"args", args},
                    {"seen", seen},
                    {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
                    {"files", files},
                    {"modes", g_modes},
                    {"entry", entry}};
  const std::string line = record.dump() + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 99;
  ::flock(fd, LOCK_UN);
  ::close(fd);

  if (entry < 0) {
    std::cerr << "fake cli: no scenario entry for this command line\n";
    return 97;
  }
  const json& replies = entries[static_cast<std::size_t>(entry)].at("replies");
  const json& reply = replies.at(std::min(turn, replies.size() - 1));
  if (const std::string run = reply.value("run", ""); !run.empty())
    if (const int status = std::system(run.c_str()); status != 0) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  std::cout << reply.value("stdout", "");
  std::cerr << reply.value("stderr", "");
  return reply.value("exit", 0);
}
