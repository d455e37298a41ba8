// The standard normalizer of an agent's standard error: its chunks as error
// entries without their terminal escapes, grouped by the plain-text
// processor. It starts a task that reads
// the store's standard error from its history on and pushes its patches into
// the same store; it returns at once. The task holds the store only weakly
// and ends with its finished message or with the store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "executors/logs/entries.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/plain_text_processor.h"
#include "utils/async/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::logs {

inline constexpr std::chrono::seconds kPlainTextIdleGap{2};

// Drops the lines of a chunk that are no error (an agent's notices).
using LineFilter = std::function<void(std::vector<std::string>& lines)>;

// The processor of that normalizer, for an agent that reads its standard
// error in its own way.
PlainTextLogProcessor stderr_processor(EntryIndexProvider provider, LineFilter filter = {}, MonotonicClock clock = {});

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, EntryIndexProvider provider,
                           const utils::Executor& ex, MonotonicClock clock = {});
// The same task with an agent's own processor (its filters and entries).
void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, PlainTextLogProcessor processor,
                           const utils::Executor& ex);

}  // namespace zq::executors::logs
