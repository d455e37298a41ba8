/*
 * Turns local statuses and a project's position in its batch into the strings sent to the shared
 * service.
 */
#include "services/remote/migration/migration_mapping.h"

#include <array>

#include <fmt/format.h>

namespace zq::services::migration {

using db::models::MergeStatus;
using db::models::TaskStatus;

std::string map_task_status(TaskStatus status) {
  switch (status) {
    case TaskStatus::todo: return "To do";
    case TaskStatus::inprogress: return "In progress";
    case TaskStatus::inreview: return "In review";
    case TaskStatus::done: return "Done";
    case TaskStatus::cancelled: return "Cancelled";
  }
  // Reached only by a value outside the enumerators, since each named one returns above.
  return "To do";
}

std::string map_merge_status(MergeStatus status) {
  switch (status) {
    case MergeStatus::merged: return "merged";
    case MergeStatus::closed: return "closed";
    case MergeStatus::open:
    case MergeStatus::unknown: break;
  }
  return "open";
}

std::string generate_hsl_color(std::uint64_t index) {
  static constexpr std::array<unsigned, 8> kMigrationHues{217, 142, 38, 258, 0, 180, 300, 60};
  // Index 99 is round 12 at hue slot 3, so "258 82% 62%". Lightness is back at 50% from round 15,
  // saturation at 70% from round 20.
  const std::uint64_t round = index / kMigrationHues.size();
  return fmt::format("{} {}% {}%", kMigrationHues[index % kMigrationHues.size()], 70 + round % 20, 50 + round % 15);
}

}  // namespace zq::services::migration
