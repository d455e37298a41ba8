// The stored copy of a process's raw output: every Stdout and Stderr message
// of its live store, in store order, as one execution_process_logs row each,
// written in batches of one transaction; the agent's session and message ids
// onto its turn; every conversation entry to the entry steps. One task per
// process, reading the store through a lossless reader, so a slow database
// delays rows but never loses them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

#include "db/pool.h"
#include "services/attempts/container/entry_steps.h"
#include "services/attempts/container/token_recording_hint.h"
#include "utils/async/msg_store.h"
#include "utils/values/uuid.h"

namespace zq::services::container {

// Rows written in one transaction at most.
inline constexpr std::size_t kLogBatchRows = 512;
// Consecutive failed row writes that end the task.
inline constexpr std::uint32_t kMaxConsecutiveLogFailures = 20;

// Runs until Finished, the store's end, or the 20th failed row write in a
// row; a null store ends it at once. Never fails.
boost::asio::awaitable<void> persist_raw_logs(std::shared_ptr<utils::MsgStore> store, utils::Uuid execution_process_id,
                                              std::optional<TokenRecordingHint> token_hint, db::Pool pool,
                                              std::shared_ptr<EntrySteps> entry_steps);

}  // namespace zq::services::container
