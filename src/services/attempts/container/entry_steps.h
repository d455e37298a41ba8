// EntrySteps: what log persistence does with each conversation entry an
// agent's normalizer produces (token usage, hot zones, interaction log and
// hook events). Called from one persistence task per process, one entry at
// a time; implementations are shared by every task and must be thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "db/models/execution_process.h"
#include "executors/logs/entry.h"
#include "services/attempts/container/token_recording_hint.h"
#include "utils/values/uuid.h"

namespace zq::services::container {

// The process's context, loaded by the first step that needs it and kept for
// the rest of the task.
using ExecutionContextCache = std::optional<db::models::ExecutionContext>;

class EntrySteps {
 public:
  virtual ~EntrySteps() = default;
  // Never fails: problems are logged.
  virtual boost::asio::awaitable<void> handle(const executors::logs::NormalizedEntry& entry,
                                              const utils::Uuid& execution_process_id,
                                              const std::optional<TokenRecordingHint>& hint,
                                              ExecutionContextCache& context) = 0;
};

}  // namespace zq::services::container
