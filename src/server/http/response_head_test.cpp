/*
 * Holds the hand-written response head against Beast's serializer, byte for byte, and checks which
 * answers are declined. The expected text is produced by Beast at run time, not stored, so a
 * difference in field order, spacing or reason text shows up as a failed comparison. Both tests
 * start from a string with content, which shows that the writer appends and leaves it alone on
 * refusal.
 */
#include "server/http/response_head.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace zq::server::http {
namespace {

struct Case {
  const char* name;
  unsigned status;
  std::vector<Headers::Field> fields;
  std::string body;
};

Headers headers_of(const std::vector<Headers::Field>& fields) {
  Headers h;
  for (const auto& [k, v] : fields) h.add(k, v);
  return h;
}

// What Beast's serializer writes for the same answer, head only or whole.
std::string beast_wire(const Case& c, bool keep, bool head) {
  namespace bhttp = boost::beast::http;
  bhttp::response<bhttp::string_body> r;
  r.version(11);
  r.result(c.status);
  // insert keeps repeated names as separate fields, where set would replace the earlier one.
  for (const auto& [k, v] : c.fields) r.insert(k, v);
  // Comes before prepare_payload so that Connection lands ahead of Content-Length, the order the
  // writer uses.
  r.keep_alive(keep);
  r.body() = c.body;
  // Derives Content-Length from the body, so the body must be set first.
  r.prepare_payload();
  std::ostringstream os;
  if (head) os << r.base();
  else os << r;
  return os.str();
}

TEST(ResponseHead, WritesWhatBeastWritesForTheSameAnswer) {
  const Case cases[] = {
      {"json", 200, {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}, {"Vary", "origin"}}, R"({"success":true})"},
      {"empty 404", 404, {}, ""},
      {"204 gets a zero length", 204, {{"Allow", "GET,HEAD"}}, ""},
      {"repeated names keep their order", 200, {{"Vary", "a"}, {"X-One", "1"}, {"vary", "b"}}, "x"},
      {"values lose surrounding blanks", 200, {{"X-Pad", " \t padded\t "}, {"X-Blank", "  "}}, "body"},
      {"unknown status", 299, {}, "odd"},
      {"server error", 500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal"},
      {"304 without body", 304, {{"ETag", "\"1\""}}, ""},
  };
  for (const auto& c : cases) {
    for (bool keep : {true, false}) {
      // The writer yields only a head, so it is compared alone with Beast's head, and with the
      // body added with the whole message.
      for (bool head : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (keep ? " keep-alive" : " close") + (head ? " head" : ""));
        std::string out = "kept:";
        ASSERT_TRUE(append_response_head(out, c.status, headers_of(c.fields), c.body.size(), keep));
        if (!head) out += c.body;
        EXPECT_EQ(out, "kept:" + beast_wire(c, keep, head));
      }
    }
  }
}

TEST(ResponseHead, LeavesFramingSetByTheHandlerAndForbiddenBodiesToBeast) {
  // A handler's framing field is refused whatever its case, and even when its length is right, as
  // with 3 for "abc". The 70000-byte value exceeds the limit of 65535 - 2 = 65533.
  const Case cases[] = {
      {"own connection field", 200, {{"connection", "upgrade"}}, ""},
      {"own length", 200, {{"Content-Length", "3"}}, "abc"},
      {"own transfer coding", 200, {{"Transfer-Encoding", "chunked"}}, "abc"},
      {"body on 204", 204, {}, "x"},
      {"body on 304", 304, {}, "x"},
      {"body on 1xx", 101, {}, "x"},
      {"status past three digits", 1000, {}, ""},
      {"status below 100", 99, {}, ""},
      {"value past 16 bits", 200, {{"X-Big", std::string(70000, 'a')}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    EXPECT_FALSE(append_response_head(out, c.status, headers_of(c.fields), c.body.size(), true));
    // A refusal must leave no partial head behind, or output written afterwards would follow stray
    // bytes.
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace zq::server::http
