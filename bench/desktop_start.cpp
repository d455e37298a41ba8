// Start-up time of zelqo-desktop: to phase 5 (the API bound) and to the
// visible main window with the window, against phase 5 with --headless.
// Run on a display, e.g.:
//   xvfb-run -a dbus-run-session -- build/release/bench/zq_desktop_start [rounds]
#include "utils/net/http_client.h"
#include "utils/process/process.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zq::utils::SpawnOptions;

// -1 marks a moment that was not reached, and run_once relies on the sign to record each time just
// once.
struct Times {
  double phase5_ms = -1;
  double window_ms = -1;
};

// A failed request counts as "not yet". With exceptions turned off, a malformed body parses to a
// discarded value that is no object, and a missing data member becomes null, so both give false.
// The test is >= 5 because a poll may first succeed when a later phase has been reached.
bool phase5(std::uint16_t port) {
  zq::utils::http::Request r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/api/startup-status";
  r.timeout = std::chrono::milliseconds(200);
  r.direct = true;
  auto answer = zq::utils::http::send(r);
  if (!answer) return false;
  auto doc = nlohmann::json::parse(answer->body, nullptr, false);
  return doc.is_object() && doc["data"].is_object() && doc["data"].value("phase", 0) >= 5;
}

Times run_once(bool window, const std::filesystem::path& data) {
  std::filesystem::remove_all(data);
  SpawnOptions o;
  o.argv = {ZQ_DESKTOP_PATH};
  if (!window) o.argv.push_back("--headless");
  o.stdin_mode = zq::utils::StdioMode::null;
  o.stdout_mode = zq::utils::StdioMode::pipe;
  o.stderr_mode = zq::utils::StdioMode::pipe;
  // Headless runs are told to use this port. With a window it only stands for "not known yet",
  // until the real port is read from the output.
  const std::uint16_t port = 19470;
  o.env_set = {{"ZQ_DATA_DIR", data.string()}, {"ZELQO_WORKTREE_ID", "bench"}, {"ZQ_LOG", "info"}};
  if (!window) o.env_set.push_back({"PORT", std::to_string(port)});
  const auto start = Clock::now();
  auto child = zq::utils::spawn(o);
  if (!child) std::exit(1);
  Times t;
  std::string out;
  std::uint16_t actual = port;
  const int fd = window ? child->stdout_fd() : child->stderr_fd();
  while (Clock::now() - start < std::chrono::seconds(60)) {
    char buf[4096];
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // Set up again on each pass, as is the descriptor set, because select may change both. The
    // 5,000 microseconds let the loop go on to probe even when the child prints nothing.
    timeval tv{0, 5000};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
      auto n = ::read(fd, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    if (window && actual == port) {
      auto at = out.find("Backend server spawned on port ");
      // The marker text is 31 characters long, so atoi starts at the first digit and stops at the
      // first character that is not one.
      if (at != std::string::npos) actual = static_cast<std::uint16_t>(std::atoi(out.c_str() + at + 31));
    }
    // Taken before the probe, so the duration of the successful request is not counted.
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (t.phase5_ms < 0 && (!window || actual != port) && phase5(actual)) t.phase5_ms = ms;
    if (window && t.window_ms < 0 && out.find("Main window visible") != std::string::npos) t.window_ms = ms;
    if (t.phase5_ms >= 0 && (!window || t.window_ms >= 0)) break;
  }
  ::kill(*child->pid(), SIGTERM);
  // Waiting for the exit matters because the next run deletes the same data directory and may bind
  // the same port.
  child->wait();
  return t;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: 10, 20, 30, 40 yields index 2, which is 30.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const auto data = std::filesystem::temp_directory_path() / "zq-desktop-start-bench";
  std::vector<double> headless, window_phase5, window_visible;
  for (int i = 0; i < rounds; ++i) {
    // Headless and window starts alternate within a round, so a slow drift in machine load affects
    // both series alike.
    headless.push_back(run_once(false, data).phase5_ms);
    auto w = run_once(true, data);
    window_phase5.push_back(w.phase5_ms);
    window_visible.push_back(w.window_ms);
  }
  const double h = median(headless), p = median(window_phase5), v = median(window_visible);
  std::printf("headless start to phase 5: %.0f ms\n", h);
  // The ratio is against the headless median: 300 ms against 200 ms prints 1.50x.
  std::printf("window start to phase 5:   %.0f ms (%.2fx headless)\n", p, p / h);
  std::printf("window start to visible main window: %.0f ms (%.2fx headless phase 5)\n", v, v / h);
  std::filesystem::remove_all(data);
}
