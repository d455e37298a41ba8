// A finished run's conversation, kept once a replay has normalized its stored
// output whole, so that later readers page its entries from the database
// instead of normalizing again. A kept replay stands while the stored output,
// the directory it was normalized in and the application version are what
// they were; the queries run on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "db/models/execution_process_replay.h"
#include "db/pool.h"
#include "executors/coding_agent.h"
#include "executors/logs/patch.h"
#include "executors/actions/executor_action.h"
#include "utils/async/log_msg.h"
#include "utils/values/uuid.h"

namespace zq::services::container {

struct Normalizer {
  executors::CodingAgent agent;
  std::filesystem::path dir;
};

// The agent that normalizes the action's output and where, given the
// workspace's directory; nothing for a script, whose output is not normalized.
std::optional<Normalizer> normalizer_for(const executors::ExecutorAction& action, const std::filesystem::path& dir);

// Where a replay of the process that can be kept normalizes: the workspace's
// directory as recorded. Quietly nothing when there is none, the process
// cannot be read or its output is not normalized.
std::optional<std::filesystem::path> keepable_dir(const db::Pool& pool, const utils::Uuid& id);

// What a replay normalized in `dir` from the output `logs` is built from.
db::models::ReplaySource replay_source(db::models::ReplayedLogs logs, const std::filesystem::path& dir);

// The process's kept replay when it stands for a replay in `dir`: its number
// of entries. Nothing when none stands or it cannot be read. One being kept
// is waited for, a few seconds at most.
std::optional<std::int64_t> standing_replay(const db::Pool& pool, const utils::Uuid& id,
                                            const std::filesystem::path& dir);

// Keeps the entries that what a whole replay's normalizer pushed leaves, on
// the blocking pool, so that the reader that replayed answers at once; while
// one keeps the process's replay, another asked for does nothing. A failed
// write is logged and keeps nothing.
void keep_replay(db::Pool pool, utils::Uuid id, db::models::ReplaySource source, std::vector<utils::LogMsg> pushed);

// A page of a standing replay's `total` entries, as entries_page answers it;
// nothing when a row cannot be read.
std::optional<executors::logs::NormalizedEntriesResponse> kept_entries_page(const db::Pool& pool, const utils::Uuid& id,
                                                                            std::int64_t total,
                                                                            std::optional<std::size_t> offset,
                                                                            std::optional<std::size_t> limit,
                                                                            bool tail);

}  // namespace zq::services::container
