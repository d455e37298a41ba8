/*
 * Turns the machine's physical memory into a limit on concurrent attempts: the platform's figure
 * becomes decimal text, the text is parsed strictly, and the bytes become a clamped count. A size
 * that is missing, unreadable or zero ends in one fallback with a warning, so callers get a
 * nonzero limit in every case.
 */
#include "services/attempts/task_scheduler/workstations.h"

#include "utils/text/text.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

#if defined(__APPLE__)
#include "utils/process/process.h"
#else
#include <unistd.h>
#endif

namespace zq::services::task_scheduler {

namespace {

constexpr std::uint64_t kWorkstationsReservedBytes = 2ull * 1024 * 1024 * 1024;
constexpr std::uint64_t kWorkstationsBytesEach = 500ull * 1024 * 1024;
constexpr std::uint64_t kWorkstationsMiB = 1024 * 1024;
constexpr std::uint32_t kWorkstationsFallback = 2;

// std::from_chars skips no whitespace and takes no plus sign, so both are removed first. One plus
// is removed at most, so "++5" is refused, as is "-5" for an unsigned type.
std::optional<std::uint64_t> workstations_memory_bytes(std::string_view text) {
  if (!utils::is_valid_utf8(text)) return std::nullopt;
  text = utils::trim_whitespace(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t bytes = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // beyond 64 bits, or not digits
  return bytes;
}

}  // namespace

std::optional<std::string> physical_memory_text() {
#if defined(__APPLE__)
  auto ran = utils::run_capture(utils::SpawnOptions{.argv = {"sysctl", "-n", "hw.memsize"}});
  if (!ran) return std::nullopt;
  return std::move(ran->out);  // the exit status says nothing the text does not
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  // Widened before multiplying, so the product is 64-bit even where long has 32 bits.
  return std::to_string(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size));
#endif
}

std::uint32_t max_workstations_for(std::optional<std::string_view> memory_text) {
  const auto bytes = memory_text ? workstations_memory_bytes(*memory_text) : std::nullopt;
  if (!bytes || *bytes == 0) {
    spdlog::warn("task_scheduler: unable to detect system memory, defaulting to {} workstations",
                 kWorkstationsFallback);
    return kWorkstationsFallback;
  }
  // Guards the unsigned subtraction: 1 GiB gives 0 here instead of wrapping, and the clamp then
  // makes it 1.
  const std::uint64_t available = *bytes > kWorkstationsReservedBytes ? *bytes - kWorkstationsReservedBytes : 0;
  // The division rounds down: 4 GiB leaves 2048 MiB, and 2048 / 500 gives 4. Clamping comes before
  // the cast, so no large value is cut to 32 bits.
  const auto limit = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(available / kWorkstationsBytesEach, 1, 8));
  spdlog::info("task_scheduler: system memory={}MB, available_for_agents={}MB, max_workstations={}",
               *bytes / kWorkstationsMiB, available / kWorkstationsMiB, limit);
  return limit;
}

std::uint32_t calculate_max_workstations() {
  const auto text = physical_memory_text();
  // The view points into `text`, which outlives the call.
  return max_workstations_for(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace zq::services::task_scheduler
