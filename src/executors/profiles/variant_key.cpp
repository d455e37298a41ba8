#include "executors/profiles/variant_key.h"

#include <vector>

namespace zq::executors {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == ' '; }

// Whether a word starts at `i` (0 < i < text.size()) inside one piece.
bool starts_word(std::string_view text, std::size_t i) {
  const char prev = text[i - 1], cur = text[i];
  if (is_lower(prev) && is_upper(cur)) return true;
  if (is_upper(prev) && is_digit(cur)) return true;
  if (is_digit(prev) && (is_upper(cur) || is_lower(cur))) return true;
  if (is_lower(prev) && is_digit(cur)) return true;
  return is_upper(prev) && is_upper(cur) && i + 1 < text.size() && is_lower(text[i + 1]);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    if (end > start) words.push_back(text.substr(start, end - start));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_separator(text[i])) {
      close(i);
      start = i + 1;
    } else if (i > start && starts_word(text, i)) {
      close(i);
      start = i;
    }
  }
  close(text.size());
  return words;
}

std::string join_words(std::string_view text, bool upper) {
  std::string out;
  for (auto word : split_words(text)) {
    if (!out.empty()) out.push_back('_');
    for (char c : word) {
      if (upper && is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
      if (!upper && is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
      out.push_back(c);
    }
  }
  return out;
}

bool equals_default_ignoring_case(std::string_view name) {
  constexpr std::string_view kDefault = "DEFAULT";
  if (name.size() != kDefault.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = is_lower(name[i]) ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != kDefault[i]) return false;
  }
  return true;
}

}  // namespace

std::string canonical_variant_key(std::string_view name) {
  if (equals_default_ignoring_case(name)) return "DEFAULT";
  // Lower-casing first moves some boundaries ("ABCDef"), so the words are
  // taken again from the lower-case form.
  return join_words(join_words(name, false), true);
}

}  // namespace zq::executors
