#include "utils/diagnostics/error_classifier.h"

#include "utils/text/text.h"

namespace zq::utils {

std::optional<std::string> classify_error(std::string_view text) {
  const std::string lower = ascii_lower(text);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  const bool overflow = has("prompt is too long") ||
                        (has("context") && (has("too long") || has("exceeded") || has("overflow"))) ||
                        (has("token") && has("limit") && has("exceeded")) ||
                        (has("maximum") && has("context") && has("length"));
  if (overflow) return "contextOverflow";
  return std::nullopt;
}

}  // namespace zq::utils
