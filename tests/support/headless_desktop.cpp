/*
 * Runs the desktop program as a child and controls its life by signals. The constructor clears old
 * files, spawns, polls for the port file and then reads the token. If either stays empty it stops
 * the child before throwing, because no destructor runs for an object whose constructor threw.
 * stop and kill_hard need a running child and empty child_, which tells the destructor that
 * nothing is left to end.
 */
#include "tests/support/headless_desktop.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/http_client.h"
#include "utils/process/env.h"

namespace zq::test {

HeadlessDesktop::HeadlessDesktop(const std::filesystem::path& root, HeadlessDesktopOptions options) {
  auto bin = utils::env::get("ZQ_TEST_BIN_DIR");
  if (!bin) throw std::runtime_error("ZQ_TEST_BIN_DIR is not set: run through ctest");
  utils::SpawnOptions opts;
  opts.argv = {*bin + "/src/desktop/zelqo-desktop", "--headless"};
  opts.env_set = {{"ZQ_DATA_DIR", (root / "data").string()},
                  {"XDG_RUNTIME_DIR", root.string()},
                  {"TMPDIR", root.string()},  // its workspaces and their clean-up stay in the test's own
                  {"PORT", "0"},
                  {"ZQ_LOG", options.log_level}};
  opts.env_set.insert(opts.env_set.end(), options.env.begin(), options.env.end());
  opts.env_unset = {"HOST", "ZQ_FRONTEND_DIR", "ZQ_SHARED_API_BASE", "ZELQO_WORKTREE_ID"};
  opts.stdout_mode = utils::StdioMode::null;
  opts.stderr_mode = options.keep_stderr ? utils::StdioMode::pipe : utils::StdioMode::null;
  // A program started before in the same root left its port file behind.
  std::error_code ec;
  // Otherwise the wait below would take the old port at once. The error code keeps a missing file
  // from throwing.
  std::filesystem::remove(root / "zelqo" / "zelqo.port", ec);
  std::filesystem::remove(root / "zelqo" / "zelqo.token", ec);
  auto child = utils::spawn(opts);
  if (!child) throw std::runtime_error("cannot start zelqo-desktop");
  child_.emplace(std::move(*child));
  // Generous: a sanitizer build on a loaded machine starts slowly.
  for (int i = 0; i < 2400 && port_text_.empty(); ++i) {
    // 2400 rounds of 50 ms bound the wait at about two minutes; a file not there yet leaves the
    // text empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(root / "zelqo" / "zelqo.port") >> port_text_;
  }
  if (port_text_.empty()) {
    stop();
    throw std::runtime_error("zelqo-desktop wrote no port file");
  }
  // Written before the port file.
  std::ifstream(root / "zelqo" / "zelqo.token") >> token_;
  if (token_.empty()) {
    stop();
    throw std::runtime_error("zelqo-desktop wrote no token file");
  }
  remember_api_token(port(), token_);
}

HeadlessDesktop::~HeadlessDesktop() {
  if (child_) stop();
}

utils::ExitStatus HeadlessDesktop::stop() {
  ::kill(*child_->pid(), SIGTERM);
  auto status = child_->wait();
  // The descriptor comes from child_, so this has to precede the reset.
  if (child_->stderr_fd() >= 0) stderr_text_ = read_to_end(child_->stderr_fd());
  child_.reset();
  return status;
}

void HeadlessDesktop::kill_hard() {
  ::kill(*child_->pid(), SIGKILL);
  // Reaps the process, which would otherwise stay a zombie. Standard error is not collected on
  // this path.
  child_->wait();
  child_.reset();
}

}  // namespace zq::test
