#include "utils/net/sse.h"

#include <gtest/gtest.h>

namespace zq::utils::sse {
namespace {

using namespace std::chrono_literals;

struct SseCase {
  const char* name;
  std::string bytes;
  std::vector<Event> events;
};

Event data(std::string text, std::optional<std::string> id = std::nullopt) {
  return Event{"", std::move(text), std::move(id), std::nullopt};
}

std::vector<Event> feed_whole(const std::string& bytes) {
  Parser parser;
  auto out = parser.feed(bytes);
  parser.finish();
  return out;
}

std::vector<Event> feed_bytewise(const std::string& bytes) {
  Parser parser;
  std::vector<Event> out;
  for (const char c : bytes)
    for (auto& event : parser.feed(std::string_view(&c, 1))) out.push_back(std::move(event));
  parser.finish();
  return out;
}

TEST(SseParser, FollowsTheEventStreamRulesInAnyChunking) {
  const std::vector<SseCase> cases{
      {"lf", "data: a\n\n", {data("a")}},
      {"crlf", "data: a\r\n\r\n", {data("a")}},
      {"cr", "data: a\r\rdata: b\r\r", {data("a"), data("b")}},
      {"byte order mark dropped", "\xEF\xBB\xBF" "data: a\n\n", {data("a")}},
      {"comment ignored", ": hello\ndata: a\n\n", {data("a")}},
      {"lines joined", "data: a\ndata:  b\ndata\n\n", {data("a\n b\n")}},
      {"one space removed", "data:a\ndata:  a\n\n", {data("a\n a")}},
      {"id and event", "event: x\nid: 7\ndata: a\n\n", {Event{"x", "a", "7", std::nullopt}}},
      {"id with NUL ignored", std::string("id: a\0b\ndata: a\n\n", 17), {data("a")}},
      {"retry digits only", "retry: 1000\n\nretry: 1x\ndata: a\n\n",
       {Event{"", std::nullopt, std::nullopt, 1000ms}, data("a")}},
      {"id without data reported", "id: 5\n\n", {Event{"", std::nullopt, "5", std::nullopt}}},
      {"blank id kept as given", "id:\ndata: a\n\n", {data("a", "")}},
      {"unknown field ignored", "foo: bar\n\ndata: a\n\n", {data("a")}},
      {"unfinished block dropped", "data: a\n\ndata: b\n", {data("a")}},
      {"invalid bytes replaced", "data: a\xFF" "b\n\n", {data("a\xEF\xBF\xBD" "b")}},
      {"split character", "data: \xC3\xA9\n\n", {data("\xC3\xA9")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed_whole(c.bytes), c.events) << c.name;
    EXPECT_EQ(feed_bytewise(c.bytes), c.events) << c.name << " (byte by byte)";
  }
}

TEST(SseParser, ACarriageReturnEndingOneChunkAndALineFeedStartingTheNextEndOneLine) {
  Parser parser;
  EXPECT_TRUE(parser.feed("data: a\r").empty());
  EXPECT_TRUE(parser.feed("\ndata: b\r").empty());
  EXPECT_EQ(parser.feed("\n\r\n"), (std::vector<Event>{data("a\nb")}));
}

}  // namespace
}  // namespace zq::utils::sse
