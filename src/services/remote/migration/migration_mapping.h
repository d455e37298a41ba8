// How local values become the shared service's during a migration. Pure.
#pragma once

#include <cstdint>
#include <string>

#include "db/models/merge.h"
#include "db/models/task.h"

namespace zq::services::migration {

// "To do", "In progress", "In review", "Done", "Cancelled".
std::string map_task_status(db::models::TaskStatus status);
// "open", "merged" or "closed"; a state never learnt is sent as "open".
std::string map_merge_status(db::models::MergeStatus status);
// "H S% L%" of a project's position in its batch: eight hues, then
// saturation and lightness stepping up once per round of hues.
std::string generate_hsl_color(std::uint64_t index);

}  // namespace zq::services::migration
