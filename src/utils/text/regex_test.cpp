#include "utils/text/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <atomic>
#include <thread>

#include "tests/support/log_capture.h"

namespace zq::utils {
namespace {

TEST(Regex, FirstMatchWithItsCaptures) {
  auto re = Regex::compile(R"((\d+)-(x)?(\d+))");
  ASSERT_TRUE(re) << re.error();
  EXPECT_EQ(re->capture_count(), 3u);
  auto m = re->find("a 12-34 and 56-x78");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->whole(), "12-34");
  EXPECT_EQ(m->group(1), "12");
  EXPECT_EQ(m->group(2), std::nullopt);  // took no part
  EXPECT_EQ(m->group(3), "34");
  EXPECT_EQ(m->group(9), std::nullopt);
  EXPECT_FALSE(re->find("none here"));
  EXPECT_FALSE(re->find(""));
}

TEST(Regex, UnicodeClassesBoundariesAndCaseFolding) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {R"((?i)\bÉTÉ\b)", "un été chaud", true},
      {R"(\bcafé\b)", "cafés", false},  // é is a word character
      {R"(^\w+$)", "日本語", true},
      {R"(a\sb)", "a\u3000b", true},
      {R"((?i)straße)", "STRASSE", false},  // simple folding only
      {R"(.)", "\n", false},
      {R"((?s).)", "\n", true},
      {R"(x.{0,3}y)", "x日本語y", true},  // counts characters, not bytes
  };
  for (auto [pattern, subject, want] : cases) {
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re) << pattern << ": " << re.error();
    EXPECT_EQ(re->is_match(subject), want) << pattern << " on " << subject;
  }
}

TEST(Regex, InvalidPatternsAreErrorsAndBuiltInOnesThrow) {
  auto re = Regex::compile("(unclosed");
  ASSERT_FALSE(re);
  EXPECT_NE(re.error().find("at offset 9"), std::string::npos) << re.error();
  EXPECT_THROW(Regex::compile_builtin("[z-a]"), std::logic_error);
  EXPECT_NO_THROW(Regex::compile_builtin("ok"));
}

TEST(Regex, InvalidUtf8InTheSubjectDoesNotStopTheSearch) {
  auto re = Regex::compile_builtin("b(.)d");
  auto m = re.find(std::string_view("a\xff\xfe b\xc3\xa9" "d"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "\xc3\xa9");
  EXPECT_FALSE(re.is_match("b\xff" "d"));
}

TEST(Regex, ARunawayPatternStopsAtItsLimitAsNoMatch) {
  auto re = Regex::compile(R"(^(a+)+$)", Regex::Limits{.match_limit = 10'000});
  ASSERT_TRUE(re);
  test::LogCapture log;
  EXPECT_FALSE(re->is_match(std::string(40, 'a') + "!"));
  EXPECT_EQ(log.count("Regular expression match stopped"), 1) << log.text();
  EXPECT_TRUE(re->is_match(std::string(40, 'a')));
}

TEST(Regex, OneCompiledPatternIsSharedByThreads) {
  const Regex re = Regex::compile_builtin(R"(id:([a-f0-9]+))");
  std::vector<std::thread> threads;
  std::atomic<int> hits = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, copy = re] {
      for (int i = 0; i < 200; ++i)
        if (copy.find("x id:" + std::to_string(i) + "ab y")->group(1) == std::to_string(i) + "ab") ++hits;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits, 800);
}

}  // namespace
}  // namespace zq::utils
