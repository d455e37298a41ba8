/*
 * Checks a decimal string by hand before std::from_chars converts it, so that empty, malformed and
 * out-of-range input each get their own message.
 */
#include "services/attempts/git_host/decimal.h"

#include <charconv>

namespace zq::services::git_host {

std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  // std::from_chars refuses a leading plus, so "+7" is reduced to "7" and only a minus is put back
  // later. A second sign, as in "+-7", fails the digit check.
  std::string_view digits = (text.front() == '+' || negative) ? text.substr(1) : text;
  if (digits.empty()) return std::unexpected("invalid digit found in string");
  // Without this scan std::from_chars would read "12a" as 12 and stop there.
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
  // Parse with the sign so that the most negative value still fits.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(negative ? "number too small to fit in target type" : "number too large to fit in target type");
  if (ec != std::errc() || end != signed_text.data() + signed_text.size())
    return std::unexpected("invalid digit found in string");
  return value;
}

}  // namespace zq::services::git_host
