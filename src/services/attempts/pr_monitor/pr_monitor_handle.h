// The owner's hold on a running pull-request monitor: when the handle goes,
// the monitor's loop ends at its next wait, or once the check under way is
// finished, and touches none of its services after that; the handle waits
// for that end (within a limit). The deployment keeps it, so the loop ends
// with the deployment instead of running on after it, at process exit too.
// Movable, not copyable; not thread-safe itself.
#pragma once

#include <memory>

namespace zq::services::pr_monitor {

struct PrMonitorControl;

class PrMonitorHandle {
 public:
  PrMonitorHandle() = default;
  explicit PrMonitorHandle(std::shared_ptr<PrMonitorControl> control);
  PrMonitorHandle(PrMonitorHandle&&) noexcept = default;
  PrMonitorHandle& operator=(PrMonitorHandle&& other) noexcept;
  PrMonitorHandle(const PrMonitorHandle&) = delete;
  PrMonitorHandle& operator=(const PrMonitorHandle&) = delete;
  ~PrMonitorHandle();

  // Asks the loop to end and waits, within a limit, until it has; later
  // calls do nothing.
  void stop();

 private:
  std::shared_ptr<PrMonitorControl> control_;
};

}  // namespace zq::services::pr_monitor
