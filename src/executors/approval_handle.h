// The approval service a run attaches to its own copy of an agent
// configuration just before the agent starts. Never in JSON and not part of
// the configuration's value: two configurations that differ only in their
// handles are equal. The service itself is safe for concurrent use.
#pragma once

#include <memory>

namespace zq::executors {

class ExecutorApprovalService;

struct ApprovalHandle {
  std::shared_ptr<ExecutorApprovalService> service;

  bool operator==(const ApprovalHandle&) const { return true; }
};

}  // namespace zq::executors
