/*
 * Checks the text helpers against literal bytes, mostly written as hex escapes so that broken
 * UTF-8 can be stated exactly. A decoder keeps bytes from one call to the next, so each stream
 * gets a new one and ends with flush(), which hands out what is still held back. The tables cover
 * chosen edge cases, while the randomised test compares different ways of cutting the same stream.
 */
#include "utils/text/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zq::utils {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8ChunkDecoder, JoinsACharacterSplitOverTwoChunks) {
  Utf8ChunkDecoder d;
  // "€" is E2 82 AC, split 1 + 2.
  EXPECT_EQ(d.decode("ab\xE2"), "ab");
  // The E2 held back by the first call is put in front of these bytes, so the whole character
  // comes out here together with the "!".
  EXPECT_EQ(d.decode("\x82\xAC!"), "\xE2\x82\xAC!");
  // A completed character leaves nothing behind; a leftover byte would show up here as U+FFFD.
  EXPECT_EQ(d.flush(), "");
}

TEST(Utf8ChunkDecoder, FlushReplacesACutOffCharacterOnce) {
  Utf8ChunkDecoder d;
  // Three bytes of a four-byte character are the longest tail that can be carried over.
  EXPECT_EQ(d.decode("x\xF0\x9F\x98"), "x");
  EXPECT_EQ(d.flush(), kFffd);
  // The first flush emptied the carried bytes, so repeating it adds no second replacement.
  EXPECT_EQ(d.flush(), "");
}

TEST(Utf8ChunkDecoder, ReplacesInvalidBytesAndGoesOn) {
  struct Case {
    std::string chunk, text;
  };
  // Literals are split before "b" because a hex escape would otherwise take it as one more digit.
  // The surrogate gives three replacements: ED allows a second byte only up to 9F, so ED fails
  // alone, and then A0 and 80 each fail as stray continuation bytes. F4 90 80 80 gives four in the
  // same way, as F4 allows only up to 8F.
  const std::vector<Case> cases = {
      {"a\x80" "b", "a" + kFffd + "b"},                   // lone continuation byte
      {"a\xFF" "b", "a" + kFffd + "b"},                   // never valid
      {"a\xC0\xAF" "b", "a" + kFffd + kFffd + "b"},       // overlong lead is invalid alone
      {"a\xE2\x82" "b", "a" + kFffd + "b"},               // maximal subpart: one replacement
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},            // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"", ""},
  };
  for (const auto& c : cases) {
    Utf8ChunkDecoder d;
    std::string text = d.decode(c.chunk);
    // No case ends in a cut-off character, so flush() must add nothing to any of them.
    text += d.flush();
    EXPECT_EQ(text, c.text) << testing::PrintToString(c.chunk);
  }
}

// However a stream is cut, the pieces add up to the lossy decoding of the whole.
TEST(Utf8ChunkDecoder, ChunkingNeverChangesTheText) {
  // The fixed seed gives the same streams and cuts on every run, so a failure can be repeated.
  std::mt19937 rng(42);
  // Whole characters of one to four bytes are mixed with broken pieces. Neighbours may also join
  // up: E2 82 followed by 80 is a valid character, so a chunk border between them must not turn
  // them into replacements.
  const std::vector<std::string> atoms = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                          "\x80", "\xE2\x82", "\xF0\x9F", "\xFF", "\xED\xA0"};
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    for (int i = 0; i < 20; ++i) stream += atoms[rng() % atoms.size()];
    // The reference is the same decoder given the whole stream at once; what the replacements look
    // like is settled by the table test above.
    Utf8ChunkDecoder whole;
    std::string expected = whole.decode(stream);
    expected += whole.flush();

    Utf8ChunkDecoder d, in_place;
    std::string got, got_in_place;
    for (std::size_t pos = 0; pos < stream.size();) {
      // Chunks are 0 to 4 bytes long. An empty one must leave the carried bytes alone, and short
      // ones can spread a four-byte character over several calls. A draw of 0 does not advance
      // `pos`, so the loop simply draws again.
      const std::size_t n = std::min<std::size_t>(rng() % 5, stream.size() - pos);
      got += d.decode(std::string_view(stream).substr(pos, n));
      // decode_in_place() overwrites its argument, so it gets its own copy and `stream` stays
      // intact.
      std::string chunk = stream.substr(pos, n);
      in_place.decode_in_place(chunk);
      got_in_place += chunk;
      pos += n;
    }
    got += d.flush();
    got_in_place += in_place.flush();
    ASSERT_EQ(got, expected) << testing::PrintToString(stream);
    ASSERT_EQ(got_in_place, expected) << testing::PrintToString(stream);
    ASSERT_TRUE(is_valid_utf8(got));
  }
}

// A non-ASCII byte is found wherever it falls among the blocks of ASCII skipped at once.
TEST(Utf8Check, FindsANonAsciiByteAtEveryOffsetOfALongAsciiText) {
  // 80 bytes are two 32-byte blocks and then two 8-byte words, so the odd byte visits each
  // position in both kinds of step. After it the scan resumes at an offset that need not be a
  // multiple of 8.
  for (std::size_t at = 0; at < 80; ++at) {
    std::string invalid(80, 'a'), valid(80, 'a');
    invalid[at] = '\xFF';
    // One byte is replaced by two, so `valid` is 81 bytes long and `at` is the offset of its lead
    // byte.
    valid.replace(at, 1, "\xC3\xA9");
    EXPECT_FALSE(is_valid_utf8(invalid)) << at;
    EXPECT_EQ(utf8_lossy(invalid), std::string(at, 'a') + kFffd + std::string(79 - at, 'a')) << at;
    EXPECT_TRUE(is_valid_utf8(valid)) << at;
    EXPECT_FALSE(is_valid_utf8(valid.substr(0, at + 1))) << at;  // cut after the lead byte
  }
}

TEST(ShortUuid, IsTheFirstFourHexDigits) {
  // Upper-case digits go in and lower-case ones are expected back.
  EXPECT_EQ(short_uuid(*Uuid::parse("3F2A9C1E-0000-4000-8000-000000000000")), "3f2a");
}

TEST(GitBranchId, Slugs) {
  struct Case {
    std::string title, slug;
  };
  // The first slug is exactly 16 characters and stays whole. The second would be
  // "migrate-billing-to-v3"; its first 16 characters are "migrate-billing-", and the hyphen is
  // then dropped. In "Café au lait" the two bytes of "é" and the space form one gap, hence a
  // single hyphen.
  const std::vector<Case> cases = {
      {"Add Dark Mode (v2)", "add-dark-mode-v2"},
      {"Migrate Billing to v3", "migrate-billing"},  // the cut ends on "-"
      {"  --Fix   bug!!  ", "fix-bug"},
      {"修复登录问题", ""},
      {"Café au lait", "caf-au-lait"},
      {"\xE2\x84\xAA" "elvin", "kelvin"},        // Kelvin sign lower-cases to "k"
      {"\xC4\xB0" "stanbul", "i-stanbul"},        // "İ" lower-cases to "i" + combining dot
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(git_branch_id(c.title), c.slug) << c.title;
}

TEST(Text, FirstCharactersCountsCodePointsNotBytes) {
  EXPECT_EQ(first_characters("hello", 3), "hel");
  EXPECT_EQ(first_characters("hello", 5), "hello");
  EXPECT_EQ(first_characters("hi", 5), "hi");
  EXPECT_EQ(first_characters("\xC3\xA9\xC3\xA9z", 2), "\xC3\xA9\xC3\xA9");
  // One character here is four bytes, so the count must not be used as a byte length.
  EXPECT_EQ(first_characters("\xF0\x9F\x98\x80" "a", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(first_characters("abc", 0), "");
}

TEST(TruncateToCharBoundary, NeverSplitsACharacter) {
  EXPECT_EQ(truncate_to_char_boundary("hello", 5), "hello");
  EXPECT_EQ(truncate_to_char_boundary("hello", 3), "hel");
  // Bytes five and six form "é".
  EXPECT_EQ(truncate_to_char_boundary("abcd\xC3\xA9z", 5), "abcd");
  // The cut at 2 falls on AC and steps back over 82 to the lead byte at 0, which leaves nothing.
  EXPECT_EQ(truncate_to_char_boundary("\xE2\x82\xAC", 2), "");
  EXPECT_EQ(truncate_to_char_boundary("", 0), "");
}

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachBadSequence) {
  EXPECT_EQ(utf8_lossy("plain/é.txt"), "plain/é.txt");
  // The cut-off E2 82 is replaced as well, by one U+FFFD, since no further bytes can follow.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\uFFFD" "b\uFFFD");
}

TEST(ToLowerUnicode, LowersBeyondAscii) {
  EXPECT_EQ(to_lower_unicode("README.MD"), "readme.md");
  // Everything from "Ä" on is decoded and lowered through the C.UTF-8 locale; if that cannot be
  // opened, only ASCII letters change.
  EXPECT_EQ(to_lower_unicode("Docs/ÄRGER/Ωmega.TXT"), "docs/ärger/ωmega.txt");
  EXPECT_EQ(to_lower_unicode("x\xFFY"), "x\uFFFDy");
}

TEST(StartsWithUpperCase, ReadsTheFirstCharacter) {
  EXPECT_TRUE(starts_with_upper_case("Run"));
  EXPECT_TRUE(starts_with_upper_case("Ärger"));
  EXPECT_TRUE(starts_with_upper_case("Ωmega"));
  EXPECT_FALSE(starts_with_upper_case("run"));
  EXPECT_FALSE(starts_with_upper_case("ärger"));
  EXPECT_FALSE(starts_with_upper_case("_Run"));
  EXPECT_FALSE(starts_with_upper_case(""));
  // C3 announces two bytes but only one is there, so the answer is false before any decoding.
  EXPECT_FALSE(starts_with_upper_case("\xC3"));
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Gh AUTH Login-4 Ä"), "gh auth login-4 Ä");
  EXPECT_EQ(ascii_upper("merged ä\xFF"), "MERGED ä\xFF");
  EXPECT_TRUE(ascii_iequals("ExcludesFile", "excludesfile"));
  // The two letters differ in their second byte, and only A-Z is folded before comparing.
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  EXPECT_FALSE(ascii_iequals("core", "cor"));
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted("/repo/a b"), R"("/repo/a b")");
  EXPECT_EQ(debug_quoted("say \"hi\"\\\n\x01"), R"("say \"hi\"\\\n\u{1}")");
}

TEST(TrimWhitespace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_whitespace("\u00A0\u3000 a b\t\u2028\n"), "a b");
  EXPECT_EQ(trim_whitespace_start("\u2003x "), "x ");
  EXPECT_EQ(trim_whitespace(" \u200A "), "");
  EXPECT_EQ(trim_whitespace("\u00e9"), "\u00e9");
  // Bytes that are no UTF-8 are never taken for a space.
  EXPECT_EQ(trim_whitespace("a\x85 "), "a\x85");
  EXPECT_EQ(trim_whitespace("a\x80\x85"), "a\x80\x85");
  // Trimming from the end removes the three-byte space first and then C2 85, which is U+0085; the
  // bare 85 in the cases above stays because its C2 is missing.
  EXPECT_EQ(trim_whitespace("x\xC2\x85\u205F"), "x");
}

}  // namespace
}  // namespace zq::utils
