// A skill host played in-process on the far ends of a real JsonRpcClient's
// pipes, for tests of what calls the host: it records every request and
// answers it, answers with a JSON-RPC error, or never answers; it can hold
// its answers back until the test lets them go, and exit (its output ends,
// as when the process is gone). The client's waits are their nominal limits
// divided by `divisor` (a hundredth by default). Header-only (binaries that use it link zq_services); one
// reader thread, the records under a mutex.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/skills/skills/json_rpc_client.h"
#include "tests/support/test_runtime.h"

namespace zq::test {

class PipeSkillHost {
 public:
  enum class Mode { answer, fail, never };
  struct Call {
    std::string method;
    nlohmann::ordered_json params;
  };

  explicit PipeSkillHost(Mode mode = Mode::answer, std::uint64_t divisor = 100) : mode_(mode) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
    const auto ex = test_runtime().executor();
    auto writer = utils::PipeWriter::open(ex, in[1]);
    auto reader = utils::PipeReader::open(ex, out[0]);
    if (!writer || !reader) throw std::runtime_error("cannot watch the host's pipes");
    from_client_ = in[0];
    to_client_ = out[1];
    client_ = services::skills::JsonRpcClient::start(ex, std::move(*writer), std::move(*reader),
                                                     services::skills::SkillHostTiming{.divisor = divisor});
    thread_ = std::thread([this] { serve(); });
  }
  ~PipeSkillHost() {
    hold(false);
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    exit();
    for (int fd : {from_client_, wake_[0], wake_[1]}) ::close(fd);
  }
  PipeSkillHost(const PipeSkillHost&) = delete;
  PipeSkillHost& operator=(const PipeSkillHost&) = delete;

  const std::shared_ptr<services::skills::JsonRpcClient>& client() const { return client_; }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  // While held, a request is recorded at once and answered once let go.
  void hold(bool on) {
    {
      std::lock_guard lock(mutex_);
      held_ = on;
    }
    released_.notify_all();
  }
  // The host's output ends: every call, waiting or new, fails at once.
  void exit() {
    std::lock_guard lock(mutex_);
    if (to_client_ >= 0) ::close(std::exchange(to_client_, -1));
  }

 private:
  void serve() {
    std::string line;
    for (;;) {
      pollfd fds[2] = {{from_client_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
      char c;
      if (::read(from_client_, &c, 1) != 1) return;
      if (c != '\n') {
        line += c;
        continue;
      }
      answer(nlohmann::ordered_json::parse(std::exchange(line, {})));
    }
  }
  void answer(const nlohmann::ordered_json& request) {
    std::unique_lock lock(mutex_);
    calls_.push_back({request.value("method", ""), request.value("params", nlohmann::ordered_json())});
    released_.wait(lock, [&] { return !held_; });
    if (mode_ == Mode::never || to_client_ < 0) return;
    nlohmann::ordered_json reply{{"jsonrpc", "2.0"}, {"id", request["id"]}};
    if (mode_ == Mode::fail) reply["error"] = {{"code", -32000}, {"message", "no such channel"}};
    else reply["result"] = {{"ok", true}};
    const std::string bytes = reply.dump() + "\n";
    (void)!::write(to_client_, bytes.data(), bytes.size());
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  Mode mode_;               // guarded by mutex_
  bool held_ = false;       // guarded by mutex_
  std::vector<Call> calls_;  // guarded by mutex_
  int from_client_ = -1;
  int to_client_ = -1;  // guarded by mutex_; -1 once the host exited
  int wake_[2] = {-1, -1};
  std::shared_ptr<services::skills::JsonRpcClient> client_;
  std::thread thread_;
};

}  // namespace zq::test
