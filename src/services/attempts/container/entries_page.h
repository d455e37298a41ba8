// A run's conversation rebuilt from its stored patches, and paged: what the
// log readers answer for a run whose output is no longer live. Stateless;
// safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "executors/logs/patch.h"
#include "utils/async/log_msg.h"

namespace zq::services::container {

// Where a page of `total` entries starts and ends: with `tail` and a limit
// below the total, the last `limit` entries. The start may pass the end.
std::pair<std::size_t, std::size_t> entries_page_window(std::size_t total, std::optional<std::size_t> offset,
                                                        std::optional<std::size_t> limit, bool tail);

// The conversation's entries rebuilt from its patches, each at the place
// its path first appeared.
std::vector<executors::logs::PatchType> extract_entries(const std::vector<utils::LogMsg>& messages);

// One page of the entries the messages rebuild, as paginate_entries gives
// it; only the page's replaced values are read.
executors::logs::NormalizedEntriesResponse entries_page(const std::vector<utils::LogMsg>& messages,
                                                        std::optional<std::size_t> offset,
                                                        std::optional<std::size_t> limit, bool tail);

// With `tail` and a limit below the total, the last `limit` entries.
executors::logs::NormalizedEntriesResponse paginate_entries(std::vector<executors::logs::PatchType> entries,
                                                            std::optional<std::size_t> offset,
                                                            std::optional<std::size_t> limit, bool tail);

}  // namespace zq::services::container
