#include "git/text.h"

namespace zq::git {

std::string utf8_lossy(std::string_view bytes) {
  utils::Utf8ChunkDecoder decoder;
  std::string out = decoder.decode(bytes);
  out += decoder.flush();
  return out;
}

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace zq::git
