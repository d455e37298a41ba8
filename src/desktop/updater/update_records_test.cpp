/*
 * Pins the exact text that progress and update metadata turn into, and which manifests are read or
 * refused. Both tests are tables: a row pairs an input with its expected result and a loop runs it
 * through the function, so a new case needs just a new row.
 */
#include "desktop/updater/update_records.h"

#include <gtest/gtest.h>

namespace zq::desktop::updater {
namespace {

TEST(UpdateProgress, WritesTheShortestFloatWithAFraction) {
  // Compared as text, since a JSON parser would take 25 and 25.0 as equal. 1 of 3 gives 33.333336
  // because the ratio is rounded to a float before it is multiplied by 100; multiplying first
  // would give 33.333332.
  const std::pair<UpdateProgress, const char*> cases[] = {
      {{512, 2048}, R"({"downloaded":512,"total":2048,"percentage":25.0})"},
      {{300, 0}, R"({"downloaded":300,"total":0,"percentage":0.0})"},
      {{1, 3}, R"({"downloaded":1,"total":3,"percentage":33.333336})"},
      {{2048, 2048}, R"({"downloaded":2048,"total":2048,"percentage":100.0})"},
      {{1, 8}, R"({"downloaded":1,"total":8,"percentage":12.5})"},
  };
  for (const auto& [progress, expected] : cases) EXPECT_EQ(update_progress_json(progress), expected);
}

TEST(UpdateMeta, ReadsTheForcedUpdateFieldsOfAManifest) {
  struct MetaCase {
    const char* json;
    std::optional<UpdateMeta> expected;  // nothing: a read error
  };
  const MetaCase cases[] = {
      {R"({"version":"1.2.0","platforms":{"x":{"url":"u"}}})", UpdateMeta{}},
      {R"({"force_update":true,"min_version":"1.0.0"})", UpdateMeta{true, "1.0.0"}},
      {R"({"min_version":null,"force_update":false})", UpdateMeta{}},
      {R"([true,"0.9.0"])", UpdateMeta{true, "0.9.0"}},
      {R"([true])", UpdateMeta{true, std::nullopt}},
      {R"({"force_update":"true"})", std::nullopt},
      {R"({"min_version":3})", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"force_update":true} x)", std::nullopt},
      {R"(<html>not found</html>)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_update_meta(c.json);
    // ASSERT rather than EXPECT, because the next line dereferences the result, which must hold a
    // value.
    if (c.expected) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.json;
    } else {
      EXPECT_FALSE(read) << c.json;
    }
  }
  auto twice = read_update_meta(R"({"force_update":true,"notes":"a","force_update":false})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `force_update`");
  EXPECT_EQ(debug_text(UpdateMeta{true, "1.0.0"}), R"(UpdateMeta { force_update: true, min_version: Some("1.0.0") })");
  EXPECT_EQ(debug_text(UpdateMeta{}), "UpdateMeta { force_update: false, min_version: None }");
}

}  // namespace
}  // namespace zq::desktop::updater
