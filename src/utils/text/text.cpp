#include "utils/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <system_error>

namespace zq::utils {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Where the first problem after `from` is. `length` is the invalid sequence's
// length (its maximal subpart, 1 to 3 bytes), or nothing when a sequence is
// only cut off by the end of the text.
struct Utf8Error {
  std::size_t valid_up_to;
  std::optional<std::size_t> length;
};

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The first byte from `i` on that is not ASCII, or s.size(): most text is
// ASCII, so it is looked at 32 bytes at a time, then 8.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t words[4];
  while (i + sizeof words <= s.size()) {
    std::memcpy(words, s.data() + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) & kHigh) break;
    i += sizeof words;
  }
  while (i + sizeof words[0] <= s.size()) {
    std::memcpy(words, s.data() + i, sizeof words[0]);
    if (words[0] & kHigh) break;
    i += sizeof words[0];
  }
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

// The one UTF-8 check every other one goes through.
std::optional<Utf8Error> find_utf8_error(std::string_view s, std::size_t from) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::size_t i = from;
  for (;;) {
    i = skip_ascii(s, i);
    if (i >= s.size()) break;
    const std::uint8_t b = byte(i);
    std::size_t width;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;        // overlong
      else if (b == 0xED) hi = 0x9F;   // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;        // overlong
      else if (b == 0xF4) hi = 0x8F;   // above U+10FFFF
    } else {
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= s.size()) return Utf8Error{i, std::nullopt};
      const std::uint8_t c = byte(i + k);
      const bool ok = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
      if (!ok) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

// Appends the decoding of `buf`, replacing each invalid sequence by U+FFFD.
// Returns where a cut-off sequence at the end begins (not appended), or
// buf.size() when there is none. With `at_end`, a cut-off tail is replaced too.
std::size_t append_lossy(std::string& out, std::string_view buf, bool at_end) {
  std::size_t pos = 0;
  while (auto err = find_utf8_error(buf, pos)) {
    out.append(buf.substr(pos, err->valid_up_to - pos));
    if (!err->length) {
      if (!at_end) return err->valid_up_to;
      out.append(kReplacement);
      return buf.size();
    }
    out.append(kReplacement);
    pos = err->valid_up_to + *err->length;
  }
  out.append(buf.substr(pos));
  return buf.size();
}

}  // namespace

std::string Utf8ChunkDecoder::decode(std::string_view chunk) {
  std::string text = std::move(pending_);
  pending_.clear();
  text.append(chunk);
  decode_joined(text);
  return text;
}

void Utf8ChunkDecoder::decode_in_place(std::string& chunk) {
  if (!pending_.empty()) {
    chunk.insert(0, pending_);
    pending_.clear();
  }
  decode_joined(chunk);
}

void Utf8ChunkDecoder::decode_joined(std::string& bytes) {
  const auto error = find_utf8_error(bytes, 0);
  if (!error) return;
  // Only the start of a character at the end: cut it off, nothing to rewrite.
  if (!error->length) {
    pending_.assign(bytes, error->valid_up_to);
    bytes.resize(error->valid_up_to);
    return;
  }
  std::string text;
  text.reserve(bytes.size() + kReplacement.size());
  const std::size_t tail = append_lossy(text, bytes, false);
  pending_.assign(bytes, tail);
  bytes = std::move(text);
}

std::string Utf8ChunkDecoder::flush() {
  std::string text;
  if (!pending_.empty()) append_lossy(text, pending_, true);
  pending_.clear();
  return text;
}

bool is_valid_utf8(std::string_view text) { return !find_utf8_error(text, 0); }

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  append_lossy(text, bytes, true);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::string_view trim_ascii(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

bool starts_with_upper_case(std::string_view text) {
  if (text.empty()) return false;
  const auto b = static_cast<std::uint8_t>(text[0]);
  if (b < 0x80) return b >= 'A' && b <= 'Z';
  const std::size_t width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (text.size() < width || !is_valid_utf8(text.substr(0, width))) return false;
  char32_t cp = width == 2 ? (b & 0x1F) : width == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t n = 1; n < width; ++n) cp = (cp << 6) | (static_cast<std::uint8_t>(text[n]) & 0x3F);
  static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8_locale != locale_t{} && ::iswupper_l(static_cast<wint_t>(cp), utf8_locale);
}

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // ASCII runs are the common case and need no decoding.
  while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) {
    const char c = text[i++];
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (i == text.size()) return out;

  // glibc's built-in C.UTF-8 locale carries the Unicode case tables.
  static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const std::string rest = utf8_lossy(text.substr(i));
  std::size_t k = 0;
  while (k < rest.size()) {
    const auto b = static_cast<std::uint8_t>(rest[k]);
    const std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = width == 1 ? b : width == 2 ? (b & 0x1F) : width == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t n = 1; n < width; ++n) cp = (cp << 6) | (static_cast<std::uint8_t>(rest[k + n]) & 0x3F);
    k += width;
    if (utf8_locale != locale_t{}) cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8_locale));
    else if (cp < 0x80) cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
    append_utf8(out, cp);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : utf8_lossy(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string short_uuid(const Uuid& id) { return id.to_simple_string().substr(0, 4); }

std::string git_branch_id(std::string_view title) {
  std::string slug;
  bool gap = false;  // a run of other characters is waiting to become one "-"
  const auto keep = [&](char c) {
    if (gap && !slug.empty()) slug.push_back('-');
    gap = false;
    slug.push_back(c);
  };
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(title[i]);
    if (b >= 'A' && b <= 'Z') keep(static_cast<char>(b - 'A' + 'a'));
    else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) keep(static_cast<char>(b));
    // The only characters outside ASCII whose lower case holds a-z: the Kelvin
    // sign (to "k") and capital I with dot above (to "i" and a combining dot).
    // Every other byte of a multi-byte character just extends the gap.
    else if (title.substr(i, 3) == "\xE2\x84\xAA") {
      keep('k');
      i += 2;
    } else if (title.substr(i, 2) == "\xC4\xB0") {
      keep('i');
      gap = true;
      i += 1;
    } else gap = true;
  }
  if (slug.size() > 16) slug.resize(16);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

std::string_view truncate_to_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<std::uint8_t>(text[end]))) --end;
  return text.substr(0, end);
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && is_continuation(static_cast<std::uint8_t>(text[i]))) ++i;
  }
  return text.substr(0, i);
}

std::size_t whitespace_length_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  if (b < 0x80) return 0;
  auto cp_is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (cp_is("\u0085") || cp_is("\u00A0")) return 2;
  static constexpr std::string_view three[] = {
      "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
      "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (auto seq : three)
    if (cp_is(seq)) return 3;
  return 0;
}

std::string_view trim_whitespace_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto n = whitespace_length_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_whitespace(std::string_view s) {
  s = trim_whitespace_start(s);
  // From the end, so a long text costs only its trailing spaces. No space's
  // encoding holds a lead byte after its first, so this matches what a walk
  // from the front finds, whatever the bytes.
  std::size_t end = s.size();
  while (end > 0) {
    if (whitespace_length_at(s, end - 1) == 1) end -= 1;
    else if (end >= 2 && whitespace_length_at(s, end - 2) == 2) end -= 2;
    else if (end >= 3 && whitespace_length_at(s, end - 3) == 3) end -= 3;
    else break;
  }
  return s.substr(0, end);
}

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace zq::utils
