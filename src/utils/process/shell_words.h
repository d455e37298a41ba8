// Splitting shell text into words as a POSIX shell does, without expansion:
// blanks separate words, "#" at a word's start comments to the end of the
// line, backslashes and single and double quotes as the shell reads them.
// One splitter for agent command lines, the security policy and log
// parsing, and its inverse for one word. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {

enum class ShellWordsFault { unterminated_single_quote, unterminated_double_quote, trailing_backslash };

struct ShellWords {
  // The words completed before the fault (all of them when there is none).
  std::vector<std::string> words;
  std::optional<ShellWordsFault> fault;
};

ShellWords split_shell_words(std::string_view text);

// One word the shell reads back unchanged: as it is when nothing in it is
// special, else single-quoted ('\'' for a quote); nothing for a text holding NUL.
std::optional<std::string> shell_quote(std::string_view word);

}  // namespace zq::utils
