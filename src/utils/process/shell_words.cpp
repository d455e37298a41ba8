#include "utils/process/shell_words.h"

#include <utility>

namespace zq::utils {

std::optional<std::string> shell_quote(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  const bool plain = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                       "0123456789_@%+=:,./-") == std::string_view::npos;
  if (plain) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

ShellWords split_shell_words(std::string_view s) {
  ShellWords out;
  auto& words = out.words;
  auto fail = [&](ShellWordsFault f) {
    out.fault = f;
    return std::move(out);
  };
  std::string cur;
  bool have = false;  // distinguishes the empty word '' from no word
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (have) words.push_back(std::exchange(cur, {}));
      have = false;
      ++i;
    } else if (c == '#' && !have) {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) return fail(ShellWordsFault::trailing_backslash);
      if (s[i + 1] != '\n') cur += s[i + 1], have = true;
      i += 2;
    } else if (c == '\'') {
      auto close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return fail(ShellWordsFault::unterminated_single_quote);
      cur.append(s.substr(i + 1, close - i - 1));
      have = true;
      i = close + 1;
    } else if (c == '"') {
      have = true;
      for (++i;;) {
        if (i >= n) return fail(ShellWordsFault::unterminated_double_quote);
        const char d = s[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\') {
          if (i + 1 >= n) return fail(ShellWordsFault::unterminated_double_quote);
          const char e = s[i + 1];
          if (e == '"' || e == '$' || e == '`' || e == '\\') cur += e, i += 2;
          else if (e == '\n') i += 2;
          else cur += '\\', ++i;
        } else {
          cur += d, ++i;
        }
      }
    } else {
      cur += c, have = true, ++i;
    }
  }
  if (have) words.push_back(std::move(cur));
  return out;
}

}  // namespace zq::utils
