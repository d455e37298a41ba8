/*
 * Tests the limit in two ways: a table of memory texts with the exact limit and log line for each,
 * and a reading of the real machine compared with sysconf. The log is captured in both, so the
 * wording of the lines is held fixed along with the numbers.
 */
#include "services/attempts/task_scheduler/workstations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>

#include "tests/support/log_capture.h"

namespace zq::services::task_scheduler {
namespace {

// Repeats the fallback count as a literal 2, so a change of that constant has to be made here and
// in the table.
constexpr const char* kUndetected = "task_scheduler: unable to detect system memory, defaulting to 2 workstations";

// The plain sizes walk through the clamp: 3 GiB leaves 1024 MiB, which makes 2, and 8 GiB would
// make 12 but is cut to 8. The two 20-digit texts are the largest 64-bit value and the one after
// it; the first parses and is clamped, the second overflows and counts as undetected.
TEST(Workstations, TheLimitFollowsTheMemorySizeText) {
  const struct {
    std::optional<std::string> text;  // none: the size could not be learned
    std::uint32_t limit;
    std::string line;
  } cases[] = {
      {"2147483648", 1, "task_scheduler: system memory=2048MB, available_for_agents=0MB, max_workstations=1"},
      {"3221225472", 2, "task_scheduler: system memory=3072MB, available_for_agents=1024MB, max_workstations=2"},
      {"4294967296", 4, "task_scheduler: system memory=4096MB, available_for_agents=2048MB, max_workstations=4"},
      {"5368709120", 6, "task_scheduler: system memory=5120MB, available_for_agents=3072MB, max_workstations=6"},
      {"8589934592", 8, "task_scheduler: system memory=8192MB, available_for_agents=6144MB, max_workstations=8"},
      {"17179869184", 8, "task_scheduler: system memory=16384MB, available_for_agents=14336MB, max_workstations=8"},
      {"1073741824", 1, "task_scheduler: system memory=1024MB, available_for_agents=0MB, max_workstations=1"},
      {"8589934592\n", 8, "task_scheduler: system memory=8192MB, available_for_agents=6144MB, max_workstations=8"},
      {"  +4294967296 \t", 4, "task_scheduler: system memory=4096MB, available_for_agents=2048MB, max_workstations=4"},
      {"18446744073709551615", 8,
       "task_scheduler: system memory=17592186044415MB, available_for_agents=17592186042367MB, max_workstations=8"},
      {"0", 2, kUndetected},
      {"", 2, kUndetected},
      {"-5", 2, kUndetected},
      {"8 GB", 2, kUndetected},
      {"+", 2, kUndetected},
      {"++5", 2, kUndetected},
      {"18446744073709551616", 2, kUndetected},
      {"\xff" "8589934592", 2, kUndetected},
      {std::nullopt, 2, kUndetected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    // A new capture for each case, since exactly one line is expected below.
    test::LogCapture log;
    const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(max_workstations_for(text), c.limit);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, c.line);
    // The limit alone cannot tell the fallback from a calculated 2, as 3 GiB gives; the line and
    // its level can.
    EXPECT_EQ(lines[0].level, c.line == kUndetected ? spdlog::level::warn : spdlog::level::info);
  }
}

TEST(Workstations, ThisMachinesMemoryIsReadFromThePlatform) {
  const auto text = physical_memory_text();
  ASSERT_TRUE(text);
  std::uint64_t bytes = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), bytes);
  ASSERT_EQ(ec, std::errc()) << *text;
  EXPECT_EQ(end, text->data() + text->size()) << *text;
  EXPECT_EQ(bytes, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE)));
  test::LogCapture log;
  const auto limit = calculate_max_workstations();
  // The machine's memory is not known in advance, so just the clamp's range is checked. The
  // fallback of 2 would pass as well, which is why the log is checked too.
  EXPECT_GE(limit, 1u);
  EXPECT_LE(limit, 8u);
  EXPECT_EQ(log.count("task_scheduler: system memory="), 1) << log.text();
}

}  // namespace
}  // namespace zq::services::task_scheduler
