// Small text helpers shared across the application: incremental UTF-8 decoding
// of process output, short identifiers and branch slugs, byte-budget cuts.
// Free functions are pure and thread-safe; a Utf8ChunkDecoder belongs to one reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/values/uuid.h"

namespace zq::utils {

// Turns the byte chunks of one pipe into text without splitting a character
// that straddles two chunks. Invalid bytes become U+FFFD; the texts of all
// decode() calls plus flush() equal a lossy decoding of the whole stream.
class Utf8ChunkDecoder {
 public:
  std::string decode(std::string_view chunk);
  // The same, turning `chunk` itself into its text: no copy when it is
  // valid and nothing was carried over.
  void decode_in_place(std::string& chunk);
  // Call once at end of stream: a cut-off character becomes one U+FFFD.
  std::string flush();
  // Whether the start of a character waits for the next chunk.
  bool carries_over() const { return !pending_.empty(); }

 private:
  // Carried-over bytes already joined to the front of `bytes`.
  void decode_joined(std::string& bytes);

  std::string pending_;  // an incomplete sequence at the end of the input, at most 3 bytes
};

bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// `bytes` as text, each invalid sequence replaced by U+FFFD (file names, paths).
std::string utf8_lossy(std::string_view bytes);

// Unicode simple lower case of UTF-8 text (one code point to one); invalid
// sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);
// Whether the first character is an upper-case letter (ASCII or Unicode);
// false for empty or invalid text.
bool starts_with_upper_case(std::string_view text);

// ASCII letters in lower (upper) case; every other byte as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal but for the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);
// The bytes of `chars` removed from both ends (by default ASCII white space).
std::string_view trim_ascii(std::string_view s, std::string_view chars = " \t\n\v\f\r");

// In double quotes with backslash escapes (quotes, backslashes, control
// characters), as paths appear in log lines.
std::string debug_quoted(std::string_view text);

// The first four hex digits of the identifier, e.g. "3f2a".
std::string short_uuid(const Uuid& id);

// A slug of a task title for branch and directory names: lower-case a-z, 0-9
// and single hyphens, at most 16 characters, possibly empty.
std::string git_branch_id(std::string_view title);

// The longest prefix of at most max_bytes that does not split a character.
std::string_view truncate_to_char_boundary(std::string_view text, std::size_t max_bytes);
// The first `count` characters (code points) of UTF-8 text; all of it when shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

// Byte length of the Unicode white-space character starting at byte `i`, or 0.
std::size_t whitespace_length_at(std::string_view s, std::size_t i);
// Unicode white space removed from the start, or from both ends.
std::string_view trim_whitespace_start(std::string_view s);
std::string_view trim_whitespace(std::string_view s);

// The system's text for an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

}  // namespace zq::utils
