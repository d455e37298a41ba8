/*
 * Parses the text of a gitignore-style file into patterns and decides which of them applies to a
 * path. Parsing strips each line's markers into flags and keeps the remaining glob, in file order.
 * A lookup walks the patterns from last to first and hands each glob to a recursive matcher,
 * either with the whole relative path or with its last component. A second query asks whether any
 * pattern could still match something below a directory. The bracket syntax is read in two places,
 * by the matcher and by the pattern check, and the two must accept the same forms.
 */
#include "services/files/walker/ignore_rules.h"

#include <cctype>
#include <cstring>
#include <expected>
#include <fstream>
#include <sstream>

namespace zq::services::walker {

namespace {

// `no_match` means this position failed, but an earlier star may try a later one. `abort_all`
// means no later position can help, because the text ran out or the pattern is malformed.
// `abort_to_starstar` means a plain star met a "/", so only an enclosing "**" may go on.
enum class Wild { match, no_match, abort_all, abort_to_starstar };

// Reads past the end as NUL; neither patterns nor paths hold a NUL byte.
unsigned char at(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// Call only after known_class() accepted the name, since any other name would be treated as
// "xdigit". Taking an unsigned char keeps the <cctype> calls defined for bytes above 127.
bool class_matches(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  return std::isxdigit(c);  // "xdigit", the only other name accepted
}

bool known_class(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                "lower", "print", "punct", "space", "upper", "xdigit"};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

// git's dowild() over indices: `pi` into the pattern, `ti` into the text.
Wild dowild(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti) {
  for (; at(p, pi) != 0; ++pi, ++ti) {
    unsigned char p_ch = at(p, pi);
    const unsigned char t_ch = at(t, ti);
    // Once the text is used up only a star can still match, as it may stand for nothing.
    if (t_ch == 0 && p_ch != '*') return Wild::abort_all;
    switch (p_ch) {
      case '\\':
        // The next pattern byte is taken literally. A backslash at the very end yields NUL, which
        // cannot equal the text byte here, so such a pattern never matches.
        p_ch = at(p, ++pi);
        if (t_ch != p_ch) return Wild::no_match;
        continue;
      case '?':
        if (t_ch == '/') return Wild::no_match;
        continue;
      case '*': {
        bool match_slash;
        if (at(p, ++pi) == '*') {
          // `pi` is on the second star, so `pi - 2` is the byte before the first one; below 2 the
          // stars open the pattern. This works in recursive calls too, because they pass the whole
          // pattern with an index and not a suffix.
          const bool after_slash = pi < 2 || at(p, pi - 2) == '/';
          while (at(p, ++pi) == '*') {
          }
          const unsigned char next = at(p, pi);
          if (after_slash && (next == 0 || next == '/' || (next == '\\' && at(p, pi + 1) == '/'))) {
            // "**/" also matches no directory at all.
            if (next == '/' && dowild(p, pi + 1, t, ti) == Wild::match) return Wild::match;
            match_slash = true;
          } else {
            match_slash = false;  // "**" elsewhere is a plain "*"
          }
        } else {
          match_slash = false;
        }
        if (at(p, pi) == 0) {
          if (!match_slash && t.find('/', ti) != std::string_view::npos) return Wild::abort_to_starstar;
          return Wild::match;
        }
        // A plain star before "/" can only cover the rest of the current component, so the text
        // jumps straight to its next slash without trying each position.
        if (!match_slash && at(p, pi) == '/') {
          const auto slash = t.find('/', ti);
          if (slash == std::string_view::npos) return Wild::abort_all;
          ti = slash;  // the loop's increment consumes both slashes
          break;
        }
        for (;; ++ti) {
          const unsigned char c = at(t, ti);
          if (c == 0) break;
          const Wild m = dowild(p, pi, t, ti);
          if (m != Wild::no_match) {
            if (!match_slash || m != Wild::abort_to_starstar) return m;
          } else if (!match_slash && c == '/') {
            return Wild::abort_to_starstar;
          }
        }
        return Wild::abort_all;
      }
      case '[': {
        p_ch = at(p, ++pi);
        const bool negated = p_ch == '!' || p_ch == '^';
        if (negated) p_ch = at(p, ++pi);
        unsigned char prev_ch = 0;
        bool matched = false;
        // The body runs before the test for "]", so a "]" directly after the opening or the
        // negation is a member: "[]a]" matches "]" or "a".
        do {
          if (p_ch == 0) return Wild::abort_all;
          if (p_ch == '\\') {
            p_ch = at(p, ++pi);
            if (p_ch == 0) return Wild::abort_all;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch != 0 && at(p, pi + 1) != 0 && at(p, pi + 1) != ']') {
            p_ch = at(p, ++pi);
            if (p_ch == '\\') {
              p_ch = at(p, ++pi);
              if (p_ch == 0) return Wild::abort_all;
            }
            // For "[a-c]", `prev_ch` is "a" and `p_ch` is now "c". A "-" that comes first, last or
            // right after a range has no such pair and is matched literally.
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // a range cannot start another range
          } else if (p_ch == '[' && at(p, pi + 1) == ':') {
            const auto close = p.find(":]", pi + 2);
            if (close == std::string_view::npos) return Wild::abort_all;
            const auto name = p.substr(pi + 2, close - pi - 2);
            if (!known_class(name)) return Wild::abort_all;
            if (class_matches(name, t_ch)) matched = true;
            // Moves to the "]" of ":]", so the increment below lands after the class. In
            // "[[:digit:]]" that is index 9, and index 10 closes the brackets.
            pi = close + 1;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            matched = true;
          }
          prev_ch = p_ch;
          p_ch = at(p, ++pi);
        } while (p_ch != ']');
        // A slash is refused even by a negated set such as "[^a]", so brackets never cross a
        // component.
        if (matched == negated || t_ch == '/') return Wild::no_match;
        continue;
      }
      default:
        if (t_ch != p_ch) return Wild::no_match;
        continue;
    }
  }
  return ti < t.size() ? Wild::no_match : Wild::match;
}

std::string_view basename_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Trailing blanks end a pattern unless the last is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
    // An odd run of backslashes leaves one that escapes the blank; an even run is only escaped
    // backslashes. One backslash before the blank keeps it, two let it be trimmed.
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

// The index of the "]" closing the bracket expression opened at `open`, as
// dowild() reads it; an error text when it has none or names an unknown class.
std::expected<std::size_t, std::string> bracket_end(std::string_view p, std::size_t open) {
  // Follows the bracket loop of dowild() step by step, without a text byte to compare. A change to
  // the syntax in one must be made in the other, or a pattern could pass the check and then never
  // match.
  const std::string unclosed = "unclosed character class; missing ']'";
  std::size_t pi = open;
  unsigned char p_ch = at(p, ++pi);
  if (p_ch == '!' || p_ch == '^') p_ch = at(p, ++pi);
  unsigned char prev_ch = 0;
  do {
    if (p_ch == 0) return std::unexpected(unclosed);
    if (p_ch == '\\') {
      p_ch = at(p, ++pi);
      if (p_ch == 0) return std::unexpected(unclosed);
    } else if (p_ch == '-' && prev_ch != 0 && at(p, pi + 1) != 0 && at(p, pi + 1) != ']') {
      p_ch = at(p, ++pi);
      if (p_ch == '\\' && at(p, ++pi) == 0) return std::unexpected(unclosed);
      p_ch = 0;
    } else if (p_ch == '[' && at(p, pi + 1) == ':') {
      const auto close = p.find(":]", pi + 2);
      if (close == std::string_view::npos) return std::unexpected(unclosed);
      const auto name = p.substr(pi + 2, close - pi - 2);
      if (!known_class(name)) return std::unexpected("invalid character class name '" + std::string(name) + "'");
      pi = close + 1;
      p_ch = 0;
    }
    prev_ch = p_ch;
    p_ch = at(p, ++pi);
  } while (p_ch != ']');
  return pi;
}

}  // namespace

// Only bracket expressions can be reported. An escaped byte is skipped so that an escaped "["
// opens nothing, and the scan resumes after the closing "]" so that a "[" inside a set is not
// taken for a new one.
std::optional<std::string> wildmatch_pattern_error(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == '[') {
      auto end = bracket_end(pattern, i);
      if (!end) return end.error();
      i = *end;
    }
  }
  return std::nullopt;
}

// The pattern has to cover the whole text; every kind of failure becomes false. An empty pattern
// matches only an empty text.
bool wildmatch(std::string_view pattern, std::string_view text) {
  return dowild(pattern, 0, text, 0) == Wild::match;
}

IgnoreRules IgnoreRules::parse(std::string_view content) {
  IgnoreRules rules;
  std::size_t pos = 0;
  // `pos` may equal the size once, which reads a last line without a newline; after a final
  // newline it reads an empty line that is skipped.
  while (pos <= content.size()) {
    auto end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    // The carriage return goes first, otherwise it would hide trailing blanks from the trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_trailing_spaces(line);
    if (line.empty() || line.front() == '#') continue;

    Pattern pat;
    if (line.front() == '!') {
      pat.negated = true;
      line.remove_prefix(1);
    } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
      line.remove_prefix(1);
    }
    // Removed before the search for "/" below, so "build/" stays unanchored and matches a
    // directory of that name at any depth.
    if (!line.empty() && line.back() == '/') {
      pat.dir_only = true;
      line.remove_suffix(1);
    }
    // A lone trailing backslash escapes nothing; git drops such a pattern.
    std::size_t backslashes = 0;
    for (std::size_t k = line.size(); k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
    if (line.empty() || backslashes % 2 == 1) continue;
    // Decided while a leading slash is still there: "/build" is anchored although its glob becomes
    // just "build".
    pat.anchored = line.find('/') != std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    pat.glob.assign(line);
    rules.patterns_.push_back(std::move(pat));
  }
  return rules;
}

// Gives nothing both for a file that cannot be opened and for one without usable patterns, so
// callers cannot tell the two apart.
std::optional<IgnoreRules> IgnoreRules::from_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  auto rules = parse(buf.str());
  if (rules.empty()) return std::nullopt;
  return rules;
}

// Negated patterns count as well, since the question is whether a pattern could match, not what it
// would decide. For "a/b", directory "a" gives true, but "a/b" gives false because no pattern
// component is left for an entry below it.
bool IgnoreRules::may_match_below(std::string_view dir_rel) const {
  for (const auto& pat : patterns_) {
    // Unanchored patterns match a name at any depth; escapes make splitting unsafe.
    if (!pat.anchored || pat.glob.find('\\') != std::string::npos) return true;
    std::string_view glob = pat.glob, dir = dir_rel;
    bool possible = true;
    // A file below `dir` has more components than `dir`: each of dir's must
    // match the pattern's in turn, with one left over, unless "**" comes first.
    for (;;) {
      const auto gslash = glob.find('/');
      const std::string_view part = glob.substr(0, gslash);
      // From here on the pattern may span any number of components, so comparing stops and the
      // answer is yes.
      if (part.find("**") != std::string_view::npos) break;
      if (gslash == std::string_view::npos) {
        possible = false;
        break;
      }
      const auto dslash = dir.find('/');
      if (!wildmatch(part, dir.substr(0, dslash))) {
        possible = false;
        break;
      }
      // All components of the directory matched and the pattern still has at least one more, which
      // an entry below could match.
      if (dslash == std::string_view::npos) break;
      glob.remove_prefix(gslash + 1);
      dir.remove_prefix(dslash + 1);
    }
    if (possible) return true;
  }
  return false;
}

// The last matching pattern wins, hence the reverse walk: after "*.log" and "!keep.log",
// "keep.log" is whitelisted and "a.log" ignored. Only the path itself is judged, not its parents:
// "build/" ignores the directory "build" but gives `none` for the file "build/x", so directories
// have to be asked about separately.
IgnoreRules::Match IgnoreRules::matched(std::string_view rel, bool is_dir) const {
  const std::string_view base = basename_of(rel);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (wildmatch(it->glob, it->anchored ? rel : base))
      return it->negated ? Match::whitelist : Match::ignore;
  }
  return Match::none;
}

}  // namespace zq::services::walker
