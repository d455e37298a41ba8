/*
 * Sorts a command into a category by its text alone; nothing is run or looked up on disk.
 * `from_command` trims, has `unwrap_shell_command` peel off shell wrappers, then tests for a
 * redirection into a file, and only after that looks up the first word in `by_program`. That order
 * makes `cat a > b` an edit although `cat` by itself is a read. The unwrapped view points into the
 * caller's text, which must outlive it.
 */
#include "executors/logs/command_category.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

#include "utils/process/shell_words.h"
#include "utils/text/text.h"

namespace zq::executors::logs {

namespace {

// Whether the UTF-8 character at `i` is alphabetic; `width` gets its length.
bool alphabetic_at(std::string_view s, std::size_t i, std::size_t& width) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) {
    width = 1;
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  }
  width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A stray continuation byte or a cut-off character counts as one non-letter byte, which keeps
  // the reads below inside `s`.
  if (width == 1 || i + width > s.size()) {
    width = 1;
    return false;
  }
  // For "é" (bytes C3 A9) the lead byte gives 3, and 3 << 6 | 0x29 makes U+00E9.
  char32_t cp = width == 2 ? (b & 0x1F) : width == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < width; ++k) {
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      width = 1;
      return false;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // glibc's built-in C.UTF-8 locale carries the Unicode character classes.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8 != locale_t{} && ::iswalpha_l(static_cast<wint_t>(cp), utf8);
}

// The text up to its first white-space character.
std::string_view first_word(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (utils::whitespace_length_at(s, i) > 0) return s.substr(0, i);
  return s;
}

std::string_view after_last_slash(std::string_view word) {
  const auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The text after the first "-<letters>" run holding a "c", if any.
std::optional<std::string_view> after_command_flag(std::string_view rest) {
  for (std::size_t i = rest.find('-'); i != std::string_view::npos; i = rest.find('-', i)) {
    std::size_t j = i + 1;
    bool has_c = false;
    for (std::size_t width = 0; j < rest.size() && alphabetic_at(rest, j, width); j += width)
      has_c = has_c || rest[j] == 'c';
    if (has_c) return rest.substr(j);
    // Go on behind the run just read; `j` is past `i`, so the search moves forward. In `--norc`
    // the first dash has no letters after it, and the second has a run with a "c".
    i = j;
  }
  return std::nullopt;
}

bool harmless_target(std::string_view target) { return target.starts_with('&') || target == "/dev/null"; }

// Whether a redirection of the command writes into a file (">" and ">>"
// alike; descriptor copies and /dev/null do not count).
bool redirects_into_file(std::string_view command) {
  const auto words = utils::split_shell_words(command).words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Quotes are gone from the words by now, so a quoted `a -> b` counts as a redirection with a
    // target.
    const std::string_view word = words[i];
    const auto gt = word.find('>');
    if (gt == std::string_view::npos) continue;
    std::string_view target = word.substr(gt + 1);
    if (target.starts_with('>')) target.remove_prefix(1);
    if (!target.empty()) {
      if (harmless_target(target)) continue;
      return true;
    }
    if (i + 1 == words.size()) return false;
    // A bare ">" takes the next word as its target, and stepping over that word keeps it from
    // being tested again. An empty target, from `''`, counts as a file.
    const std::string_view next = words[++i];
    if (!next.empty() && harmless_target(next)) continue;
    return true;
  }
  return false;
}

CommandCategory by_program(std::string_view program, std::string_view command) {
  using enum CommandCategory;
  struct Name {
    std::string_view name;
    CommandCategory category;
  };
  static constexpr Name kNames[] = {
      {"ls", read},     {"cat", read},   {"head", read},   {"tail", read},  {"zcat", read},   {"gzcat", read},
      {"rg", search},   {"awk", search}, {"grep", search}, {"find", search}, {"curl", fetch}, {"wget", fetch},
      {"rm", edit},     {"mv", edit},    {"cp", edit},     {"ln", edit},    {"tee", edit},    {"chmod", edit},
      {"chown", edit},  {"touch", edit}, {"truncate", edit},
  };
  if (program == "sed") return command.find("-i") != std::string_view::npos ? edit : read;
  for (const auto& n : kNames)
    if (n.name == program) return n.category;
  return other;
}

}  // namespace

std::string_view unwrap_shell_command(std::string_view command) {
  std::string_view current = command;
  // Each round drops at least the shell's name and a flag, so the text shrinks and the loop ends:
  // `zsh -lc 'bash -c ls'`, then `bash -c ls`, then `ls`.
  for (;;) {
    const std::string_view s = utils::trim_whitespace_start(current);
    const std::string_view word = first_word(s);
    const std::string_view program = after_last_slash(word);
    if (program != "sh" && program != "zsh" && program != "bash") return current;
    const auto inner_start = after_command_flag(s.substr(word.size()));
    if (!inner_start) return current;
    std::string_view inner = utils::trim_whitespace(*inner_start);
    // Two characters are needed, or a lone quote would be taken for both ends of a pair.
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
      inner = inner.substr(1, inner.size() - 2);
    current = inner;
  }
}

CommandCategory from_command(std::string_view command) {
  const std::string_view trimmed = utils::trim_whitespace(command);
  if (trimmed.empty()) return CommandCategory::other;
  const std::string_view unwrapped = unwrap_shell_command(trimmed);
  if (unwrapped.find('>') != std::string_view::npos && redirects_into_file(unwrapped))
    return CommandCategory::edit;
  // Taking off quotes can leave blanks in front, as in `sh -c ' ls'`, and without the trim the
  // first word would then be empty.
  const std::string program = utils::to_lower_unicode(after_last_slash(first_word(utils::trim_whitespace_start(unwrapped))));
  return by_program(program, unwrapped);
}

}  // namespace zq::executors::logs
