#include "utils/text/ansi.h"

#include <string_view>

namespace zq::utils {

namespace {

constexpr char kEsc = '\x1b';

bool byte_in(char c, char lo, char hi) { return c >= lo && c <= hi; }

// The end of the escape sequence that starts at `i` (an ESC).
std::size_t sequence_end(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if (i + 1 >= n) return n;
  const char kind = s[i + 1];
  if (kind == '[') {
    std::size_t j = i + 2;
    while (j < n && byte_in(s[j], 0x30, 0x3f)) ++j;
    while (j < n && byte_in(s[j], 0x20, 0x2f)) ++j;
    return j < n && byte_in(s[j], 0x40, 0x7e) ? j + 1 : (j < n ? j : n);
  }
  if (kind == ']') {
    for (std::size_t j = i + 2; j < n; ++j) {
      if (s[j] == '\a') return j + 1;
      if (s[j] == kEsc && j + 1 < n && s[j + 1] == '\\') return j + 2;
    }
    return n;
  }
  std::size_t j = i + 1;
  while (j < n && byte_in(s[j], 0x20, 0x2f)) ++j;
  if (j >= n) return n;
  return byte_in(s[j], 0x30, 0x7e) ? j + 1 : j;
}

}  // namespace

std::string strip_ansi_escapes(std::string input) {
  if (input.find(kEsc) == std::string::npos) return input;
  const std::string_view text = input;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t esc = text.find(kEsc, i);
    if (esc == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, esc - i));
    i = sequence_end(text, esc);
  }
  return out;
}

}  // namespace zq::utils
