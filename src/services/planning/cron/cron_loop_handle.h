// The owner's hold on a running cron loop: when the handle goes (or stop()
// is called), the loop ends at its next wait, or once the handler under way
// returns, and touches none of its services after that; the handle waits
// for that end within a limit. The deployment keeps it so the loop ends with
// the deployment, at process exit too. Movable, not copyable; not
// thread-safe itself.
#pragma once

#include <memory>

namespace zq::services::cron {

struct CronLoopControl;

class CronLoopHandle {
 public:
  CronLoopHandle() = default;
  explicit CronLoopHandle(std::shared_ptr<CronLoopControl> control);
  CronLoopHandle(CronLoopHandle&&) noexcept = default;
  CronLoopHandle& operator=(CronLoopHandle&& other) noexcept;
  CronLoopHandle(const CronLoopHandle&) = delete;
  CronLoopHandle& operator=(const CronLoopHandle&) = delete;
  ~CronLoopHandle();

  // Asks the loop to end and waits, within a limit, until it has; later
  // calls do nothing.
  void stop();

 private:
  std::shared_ptr<CronLoopControl> control_;
};

}  // namespace zq::services::cron
