#include "utils/async/task_group.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

struct TaskGroup::Entry {
  Executor strand;
  // Emitted on the strand only: a signal is not thread-safe.
  std::shared_ptr<asio::cancellation_signal> stop;
  TaskHandle handle;
};

struct TaskGroup::State {
  mutable std::mutex mutex;
  bool stopped = false;                  // guarded by mutex
  std::uint64_t next_id = 0;             // guarded by mutex
  std::map<std::uint64_t, Entry> tasks;  // guarded by mutex; each removed as its task ends
};

// A task's place in its group, held by its coroutine frame: the entry goes
// with the frame, also when a runtime ends with the task still parked, so no
// entry keeps a strand of a destroyed runtime.
struct TaskGroup::Membership {
  std::shared_ptr<State> state;  // null once moved from
  std::uint64_t id = 0;

  Membership(std::shared_ptr<State> s, std::uint64_t i) : state(std::move(s)), id(i) {}
  Membership(Membership&& other) noexcept : state(std::move(other.state)), id(other.id) {}
  Membership& operator=(Membership&&) = delete;
  ~Membership() {
    if (!state) return;
    // The entry is destroyed outside the lock: its strand's end takes the strand service's own lock.
    std::optional<Entry> leaving;
    std::lock_guard lock(state->mutex);
    if (auto it = state->tasks.find(id); it != state->tasks.end()) {
      leaving.emplace(std::move(it->second));
      state->tasks.erase(it);
    }
  }
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

namespace {

bool is_stop(std::exception_ptr e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& ex) {
    return ex.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

awaitable<void> TaskGroup::run(Membership membership, awaitable<void> task) {
  // A stop between the task's entry and its start came before its slot was bound.
  {
    std::lock_guard lock(membership.state->mutex);
    if (membership.state->stopped) co_return;
  }
  co_await std::move(task);
}

TaskHandle TaskGroup::spawn(const Executor& ex, awaitable<void> task, std::string name) {
  const Executor strand = asio::make_strand(ex);
  auto stop = std::make_shared<asio::cancellation_signal>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return TaskHandle::finished();
    id = state_->next_id++;
  }
  auto [handle, watching] = TaskHandle::watched(run(Membership(state_, id), std::move(task)));
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.emplace(id, Entry{strand, stop, handle});
  }
  asio::co_spawn(strand, std::move(watching),
                 asio::bind_cancellation_slot(
                     stop->slot(), [state = state_, id, stop, name = std::move(name)](std::exception_ptr e) {
                       bool stopped = false;
                       {
                         std::lock_guard lock(state->mutex);
                         stopped = state->stopped;
                         state->tasks.erase(id);
                       }
                       if (!(stopped && is_stop(e))) detail::log_task_end(e, name);
                     }));
  return handle;
}

void TaskGroup::stop() {
  std::vector<std::pair<Executor, std::shared_ptr<asio::cancellation_signal>>> running;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    for (const auto& [id, entry] : state_->tasks) running.emplace_back(entry.strand, entry.stop);
  }
  for (auto& [strand, signal] : running)
    asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
}

bool TaskGroup::is_stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

awaitable<bool> TaskGroup::wait(std::chrono::milliseconds limit) const {
  std::vector<TaskHandle> handles;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, entry] : state_->tasks) handles.push_back(entry.handle);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& handle : handles) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto waiting = handle.wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!co_await std::move(waiting)) co_return false;
  }
  co_return true;
}

std::size_t TaskGroup::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

}  // namespace zq::utils
