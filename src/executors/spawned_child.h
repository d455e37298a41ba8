// What starting an agent or script gives the orchestration: the child (leader
// of its own process group; its pipes are the run's raw log), and for agents
// that stay up after a turn, the one-shot signal of the turn's outcome and the
// token that asks the executor to stop gracefully. Owned by the orchestration;
// the executor keeps the sending half and its copy of the token.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "utils/async/cancellation_token.h"
#include "utils/async/oneshot.h"
#include "utils/process/process.h"

namespace zq::executors {

enum class ExecutorExitResult { Success, Failure };

struct SpawnedChild {
  utils::Child child;
  std::optional<utils::OneShotReceiver<ExecutorExitResult>> exit_signal;
  std::optional<utils::CancellationToken> cancel;
};

// The sending half of a run's exit signal shared by the executor's tasks
// (its reader, its session, its failure paths): the first result sent wins,
// later ones are dropped. Copies share it; thread-safe.
class ExitSignalSender {
 public:
  explicit ExitSignalSender(utils::OneShotSender<ExecutorExitResult> sender);
  void send_exit(ExecutorExitResult result) const;

 private:
  struct State {
    std::mutex mutex;
    std::optional<utils::OneShotSender<ExecutorExitResult>> sender;  // guarded by mutex; empty once sent
  };
  std::shared_ptr<State> state_;
};

// A Child does not stop its process when destroyed: every path that gives up a
// started child calls this, which stops the whole group on the blocking pool
// and logs a failure.
boost::asio::awaitable<void> stop_process_group(utils::Child& child);

}  // namespace zq::executors
