// What a live diff stream sends of each file: contents until the stream's
// content budget is spent (or never, in stats-only mode), line counts always;
// and the entry key of a file. Pure apart from the shared byte counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/text/diff.h"

namespace zq::services::diff_stream {

// Bytes of file contents a stream lets through between two resets (200 MiB).
inline constexpr std::uint64_t kContentBudgetBytes = 209'715'200;

// Drops the contents when `force`, or when they would take `cumulative_bytes`
// past `budget` (otherwise they are counted); an omitted diff gets its line
// counts from the contents first when it has none.
void apply_stream_omit_policy(utils::Diff& diff, std::atomic<std::uint64_t>& cumulative_bytes, bool force,
                              std::uint64_t budget = kContentBudgetBytes);

// "<prefix>/<path>" for a non-empty prefix, else the path.
std::string prefix_path(std::string_view path, const std::optional<std::string>& prefix);

}  // namespace zq::services::diff_stream
