// The standard normalizer of an agent's standard error: its chunks as error
// entries, grouped by the plain-text processor. It starts a task that reads
// the store's standard error from its history on and pushes its patches into
// the same store; it returns at once. The task holds the store only weakly
// and ends with its finished message or with the store.
#pragma once

#include <memory>
#include <string>

#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/plain_text_processor.h"
#include "utils/runtime.h"

namespace zq::utils {
class MsgStore;
}

namespace zq::executors::logs {

inline constexpr std::chrono::seconds kPlainTextIdleGap{2};

// No timestamp or metadata, kind error_message/other, `text` as content.
NormalizedEntry error_entry(std::string text);
// The same of kind setup_required: the agent needs a sign-in or a key first.
NormalizedEntry setup_required_entry(std::string text);

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, EntryIndexProvider provider,
                           const utils::Executor& ex, MonotonicClock clock = {});
// The same task with an agent's own processor (its filters and entries).
void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, PlainTextLogProcessor processor,
                           const utils::Executor& ex);

}  // namespace zq::executors::logs
