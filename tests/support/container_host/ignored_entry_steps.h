// Entry steps for tests whose runs' conversation entries need no token
// usage, hot zones, interaction log or hook events: each entry is dropped.
// Stateless; thread-safe.
#pragma once

#include "services/attempts/container/container_service.h"
#include "services/attempts/container/entry_steps.h"

namespace zq::test {

class IgnoredEntrySteps final : public services::container::EntrySteps {
 public:
  boost::asio::awaitable<void> handle(const executors::logs::NormalizedEntry&, const utils::Uuid&,
                                      const std::optional<services::container::TokenRecordingHint>&,
                                      services::container::ExecutionContextCache&) override {
    co_return;
  }
};

// Hooks with these steps, every other member at its default.
inline services::container::ContainerHooks hooks_ignoring_entries() {
  return services::container::ContainerHooks(std::make_shared<IgnoredEntrySteps>());
}

}  // namespace zq::test
