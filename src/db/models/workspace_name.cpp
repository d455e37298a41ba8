// How an unnamed workspace gets its name from the first prompt sent to its agent.
#include <variant>

#include "db/models/workspace.h"

namespace zq::db::models {

namespace {

// One decoded character: where it starts and its code point. A byte that does
// not start a valid sequence stands for itself, so any text can be walked.
struct Char {
  std::size_t offset;
  char32_t cp;
};

// Offsets point into the original text, so callers can count and cut by character, then copy the
// untouched bytes. Characters here are code points, not bytes.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and 0 marks a byte that cannot start a sequence. For the
    // bytes C3 A9 the length is 2, the lead leaves 3, and the next byte makes it 3 * 64 + 0x29 =
    // 0xE9.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // Moving on by a single byte lets decoding recover at the next valid character. The
      // replacement code point is not white space, so trimming stops at it.
      len = 1;
      cp = 0xFFFD;
    }
    out.push_back({i, cp});
    i += len;
  }
  return out;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  for (const auto& ch : decode(s))
    if (!is_white_space(ch.cp)) return s.substr(ch.offset);
  return {};
}

constexpr std::string_view kOpenTag = "<project-context>";
constexpr std::string_view kCloseTag = "</project-context>";

}  // namespace

std::string Workspace::truncate_to_name(std::string_view text, std::size_t limit) {
  const auto chars = decode(text);
  std::size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first].cp)) ++first;
  while (last > first && is_white_space(chars[last - 1].cp)) --last;
  // An index one past the last character maps to the end of the text, so ranges may be half-open.
  auto offset = [&](std::size_t i) { return i < chars.size() ? chars[i].offset : text.size(); };
  if (last - first <= limit) return std::string(text.substr(offset(first), offset(last) - offset(first)));

  std::size_t end = first + limit;
  // With limit 10, "Fix the login page" is first cut inside "login"; the nearest space before that
  // is at index 7, giving "Fix the...". Without a space the cut stays at the limit. The dots come
  // on top of the limit.
  for (std::size_t i = end; i > first; --i) {
    if (chars[i - 1].cp == U' ') {
      end = i - 1;
      break;
    }
  }
  return std::string(text.substr(offset(first), offset(end) - offset(first))) + "...";
}

std::string Workspace::strip_project_context_prefix(std::string_view text) {
  const std::string_view trimmed = trim_start(text);
  if (!trimmed.starts_with(kOpenTag)) return std::string(text);
  const auto close = trimmed.find(kCloseTag);
  // A block that is never closed is treated as ordinary text and returned unchanged, leading
  // blanks included.
  if (close == std::string_view::npos) return std::string(text);
  std::string_view rest = trimmed.substr(close + kCloseTag.size());
  while (rest.starts_with('\n')) rest.remove_prefix(1);
  return std::string(trim_start(rest));
}

std::optional<std::string> Workspace::extract_first_prompt_from_executor_action(const ExecutorAction& action) {
  for (const ExecutorAction* link = &action; link; link = link->next_action.get()) {
    const auto* prompt = std::visit(
        [](const auto& request) -> const std::string* {
          // Chosen at compile time by whether the request type has a prompt member, so a new type
          // with one is picked up without a change here.
          if constexpr (requires { request.prompt; }) return &request.prompt;
          else return nullptr;
        },
        link->typ);
    // Tests the pointer, not the text: an empty prompt still counts as the first one.
    if (prompt) return *prompt;
  }
  return std::nullopt;
}

}  // namespace zq::db::models
