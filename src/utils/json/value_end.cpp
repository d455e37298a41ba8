/*
 * Scans from the start of a value to one past its last byte, tracking only strings and bracket
 * depth.
 */
#include "utils/json/value_end.h"

#include "utils/json/plain_bytes.h"

namespace zq::utils::json {

std::optional<std::size_t> value_end(std::string_view text, std::size_t at) {
  // One count serves both bracket kinds, since valid JSON closes them in order.
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      for (;;) {
        while (text.size() - at >= 8 && !has_special_byte(eight_bytes(text.data() + at))) at += 8;
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '\\') at += 2;
        else if (text[at++] == '"') break;
      }
      if (depth == 0) return at;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++at;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return std::nullopt;
      ++at;
      if (--depth == 0) return at;
    } else if (depth == 0) {
      // A number or literal outside any container runs to the next delimiter or the end of the
      // text: "-12.5e3}" gives 7.
      const auto end = text.find_first_of(",}]", at);
      return end == std::string_view::npos ? text.size() : end;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

}  // namespace zq::utils::json
