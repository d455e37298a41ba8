// The built zelqo-desktop (found through ZQ_TEST_BIN_DIR), headless, as a
// child process for end-to-end tests: its data directory is `root`/data and
// its port file, workspaces and temporary files stay inside `root`. The
// constructor returns once the port file is written, and remembers the
// token file's token for the port (tests/support/http_client.h sends it);
// the destructor stops a program still running. One test thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/process/process.h"

namespace zq::test {

struct HeadlessDesktopOptions {
  std::string log_level = "warn";  // ZQ_LOG
  std::vector<std::pair<std::string, std::string>> env{};
  bool keep_stderr = false;  // piped, for `stderr_text` after `stop`
};

class HeadlessDesktop {
 public:
  explicit HeadlessDesktop(const std::filesystem::path& root, HeadlessDesktopOptions options = {});
  ~HeadlessDesktop();
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  const std::string& port_text() const { return port_text_; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(port_text_)); }
  const std::string& token() const { return token_; }

  // SIGTERM, then waits for the exit.
  utils::ExitStatus stop();
  // SIGKILL, as a crash or an out-of-memory kill ends it, then reaps it.
  void kill_hard();
  // What the program wrote to standard error (with `keep_stderr`), once stopped.
  const std::string& stderr_text() const { return stderr_text_; }

 private:
  std::optional<utils::Child> child_;
  std::string port_text_;
  std::string token_;
  std::string stderr_text_;
};

}  // namespace zq::test
