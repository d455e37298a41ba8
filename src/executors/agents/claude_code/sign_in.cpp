/*
 * Finds where a Claude Code sign-in is kept and, on macOS, when its keychain item last changed.
 * `keychain_sign_in` runs the `security` tool and hands its printed attributes to
 * `keychain_modified_at`, which turns the timestamp into Unix seconds.
 */
#include "executors/agents/claude_code/sign_in.h"

#include <time.h>

#include <cctype>
#include <chrono>
#include <string>

#include "executors/availability.h"
#include "utils/process/process.h"

namespace zq::executors::agents::claude_code {

std::optional<std::filesystem::path> credentials_file() { return under_home(".claude/.credentials.json"); }

std::optional<std::int64_t> keychain_modified_at(std::string_view attributes) {
  // "mdat"<timedate>=0x3230…00  "20251228101010Z\000"
  static constexpr std::string_view kKey = "\"mdat\"<timedate>=";
  const auto key = attributes.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  // Skips the hex form of the date; the quoted text follows it.
  const auto quote = attributes.find('"', key + kKey.size());
  if (quote == std::string_view::npos) return std::nullopt;
  const auto stamp = attributes.substr(quote + 1, 15);
  if (stamp.size() != 15 || stamp[14] != 'Z') return std::nullopt;
  // Digits only, so `std::stoi` below cannot throw.
  for (std::size_t i = 0; i < 14; ++i)
    if (!std::isdigit(static_cast<unsigned char>(stamp[i]))) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t size) { return std::stoi(std::string(stamp.substr(at, size))); };
  std::tm tm{};
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(4, 2) - 1;
  tm.tm_mday = number(6, 2);
  tm.tm_hour = number(8, 2);
  tm.tm_min = number(10, 2);
  tm.tm_sec = number(12, 2);
  // The trailing Z means UTC, hence `timegm` and not `mktime`: 20251228101010Z gives 1766916610.
  const auto seconds = ::timegm(&tm);
  if (seconds < 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::optional<std::int64_t> keychain_sign_in() {
#ifdef __APPLE__
  utils::SpawnOptions options;
  // Without `-w` or `-g` the tool prints attributes but not the password.
  options.argv = {"security", "find-generic-password", "-s", std::string(kKeychainService)};
  auto ran = utils::run_capture(options, {}, std::chrono::seconds(3));
  if (!ran || ran->timed_out || !ran->status.success()) return std::nullopt;
  // The attributes are printed on standard output, some versions on standard error.
  if (auto at = keychain_modified_at(ran->out)) return at;
  // Zero means the item exists but its time could not be read; nullopt means no item was found or
  // the command failed.
  return keychain_modified_at(ran->err).value_or(0);
#else
  return std::nullopt;
#endif
}

}  // namespace zq::executors::agents::claude_code
