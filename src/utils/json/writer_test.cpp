/*
 * Compares the writer's output with reference text: the library's own dump() for free-form values,
 * and hand-written strings for escaping and UTF-8 repair. The last test drives a text writer and a
 * value writer through one shared sequence of calls and requires the dumped value to equal the
 * text. Each writer starts on its own fresh target, so one case leaves nothing behind for the
 * next.
 */
#include "utils/json/writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zq::utils::json {
namespace {

// A free-form value in text is what the library's dump() writes of it with
// U+FFFD for bytes that are no UTF-8, whatever it holds.
TEST(WriterTest, FreeFormValueIsWrittenAsTheLibraryDumpsIt) {
  using oj = nlohmann::ordered_json;
  // Adjacent literals such as "\xe2\x82" "a" must stay split: a hex escape takes in as many hex
  // digits as follow, so joined up the 'a' would become part of the number.
  const std::string odd_bytes[] = {"\xff", "\xed\xa0\x80", "\xc0\xaf", "ok \xe2\x82", "\xe2\x82" "a", "\xf0\x9f\x98" "b",
                                   "\xf4\x90\x80\x80", "\x80\x80", "\xe0\x80\x80", "a\xc3", "\xc3\xc3\xa9"};
  std::vector<oj> values = {
      nullptr, true, false, 0, -17, 18446744073709551615u, std::numeric_limits<std::int64_t>::min(), 1.5, -0.0, 1e300,
      1e-7, 1.0, 100000000000000000000.0, oj::array(), oj::object(), "",
      std::string("quote \" backslash \\ \b\f\n\r\t nul ") + std::string(1, '\0') + " \x1f \x7f caf\xc3\xa9 \xf0\x9f\x98\x80",
      {{"k\"ey\n", {1, {{"", oj::array({nullptr, oj::object()})}}}}, {"z", "a"}, {"a", 2.25}},
      oj::binary({1, 2, 3})};
  // Each malformed sequence is tried as a whole string, as a member name and the start of its
  // value, and between two runs of 20 letters, so that bad bytes also sit inside longer text.
  for (const auto& bad : odd_bytes) {
    values.push_back(bad);
    values.push_back({{bad, bad + "x"}});
    values.push_back(oj::array({std::string(20, 'a') + bad + std::string(20, 'b')}));
  }
  for (const auto& v : values) {
    std::string out;
    Writer w(out);
    w.json(v);
    // An indent of -1 asks for compact output and `false` leaves non-ASCII characters unescaped,
    // the form the writer has to match.
    EXPECT_EQ(out, v.dump(-1, ' ', false, oj::error_handler_t::replace)) << testing::PrintToString(out);
  }
}

TEST(WriterTest, StringsAreAlwaysUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view json;
  } cases[] = {
      {"plain \xc3\xa9 \xf0\x9f\x98\x80", "\"plain \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\"\\\n\x01", R"("\"\\\n\u0001")"},
      {"a\xff\xfe" "b", "\"a\xef\xbf\xbd\xef\xbf\xbd" "b\""},
      {"\xe0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                   // overlong lead, then a lone continuation
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                   // overlong two-byte form
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},   // a surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
      {"x\xf0\x9f\x98", "\"x\xef\xbf\xbd\""},                         // cut off at the end
      {"\xe2\x82" "\n", "\"\xef\xbf\xbd\\n\""},                       // cut off before an escape
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out);
    w.string(c.bytes);
    EXPECT_EQ(out, c.json) << testing::PrintToString(std::string(c.bytes));
  }

  // Member names get the same repair as string values.
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("k\xff");
  w.string("v");
  w.end_object();
  EXPECT_EQ(out, "{\"k\xef\xbf\xbd\":\"v\"}");
}

// The same calls give the same keys in the same order in both targets.
TEST(WriterTest, ValueTargetHoldsWhatTheTextSays) {
  // Both targets receive their calls from this one lambda, so the sequences cannot drift apart
  // when a call is added.
  const auto write_all = [](Writer& w) {
    w.begin_object();
    w.key("z");
    w.begin_array();
    w.integer(-1);
    w.unsigned_integer(18446744073709551615u);
    w.number(1.5);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("a\xff");
    w.string("x\xc3");
    w.key("kept");
    w.json(nlohmann::ordered_json::parse(R"({"b":null,"a":[true]})"));
    w.key("raw");
    w.raw(R"([1,"s"])");
    w.key("n");
    w.null();
    w.key("f");
    w.boolean(false);
    w.end_object();
  };
  std::string text;
  Writer to_text(text);
  write_all(to_text);
  nlohmann::ordered_json value;
  Writer to_value(value);
  write_all(to_value);
  EXPECT_EQ(value.dump(), text);
  EXPECT_EQ(text,
            "{\"z\":[-1,18446744073709551615,1.5,{},[]],\"a\xef\xbf\xbd\":\"x\xef\xbf\xbd\","
            "\"kept\":{\"b\":null,\"a\":[true]},\"raw\":[1,\"s\"],\"n\":null,\"f\":false}");

  // dump() without an error handler throws on invalid UTF-8, so dumping `copied` succeeds only if
  // json() replaced the bytes while copying, in the member name and in the nested string.
  nlohmann::ordered_json bad = {{"k\xff", {"v\xfe"}}};
  nlohmann::ordered_json copied;
  Writer w(copied);
  w.json(bad);
  EXPECT_EQ(copied.dump(), "{\"k\xef\xbf\xbd\":[\"v\xef\xbf\xbd\"]}");
}

}  // namespace
}  // namespace zq::utils::json
