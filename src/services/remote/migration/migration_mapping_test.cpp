#include "services/remote/migration/migration_mapping.h"

#include <gtest/gtest.h>

namespace zq::services::migration {
namespace {

using db::models::MergeStatus;

// The table refuses a stored "unknown", so only the mapping shows it.
TEST(MigrationMapping, MergeStatesMapToTheServicesThreeWithUnknownAsOpen) {
  EXPECT_EQ(map_merge_status(MergeStatus::open), "open");
  EXPECT_EQ(map_merge_status(MergeStatus::merged), "merged");
  EXPECT_EQ(map_merge_status(MergeStatus::closed), "closed");
  EXPECT_EQ(map_merge_status(MergeStatus::unknown), "open");
}

TEST(MigrationMapping, ColoursCycleEightHuesThenStepSaturationAndLightness) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "217 70% 50%"}, {4, "0 70% 50%"}, {7, "60 70% 50%"}, {8, "217 71% 51%"}, {99, "258 82% 62%"},
      {120, "217 85% 50%"},  // lightness wraps after 15 rounds, saturation after 20
      {160, "217 70% 55%"}};
  for (const auto& [index, colour] : cases) EXPECT_EQ(generate_hsl_color(index), colour) << index;
}

}  // namespace
}  // namespace zq::services::migration
