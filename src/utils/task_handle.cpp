#include "utils/task_handle.h"

namespace zq::utils {

namespace {

// Opens the latch however the task ends, exceptions included.
awaitable<void> run_then_open(awaitable<void> task, std::shared_ptr<Latch> done) {
  struct Opener {
    Latch& latch;
    ~Opener() { latch.open(); }
  } opener{*done};
  co_await std::move(task);
}

}  // namespace

TaskHandle TaskHandle::spawn(const Executor& ex, awaitable<void> task, std::string name) {
  auto done = std::make_shared<Latch>();
  utils::spawn(ex, run_then_open(std::move(task), done), std::move(name));
  return TaskHandle(std::move(done));
}

}  // namespace zq::utils
