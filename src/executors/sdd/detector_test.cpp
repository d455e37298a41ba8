/*
 * Pins down which marker spellings count and what exactly is cut out of them, using tables of
 * input and expected result plus one large input.
 */
#include "executors/sdd/detector.h"

#include <gtest/gtest.h>

namespace zq::executors::sdd {
namespace {

TEST(ExtractSddPlanId, LowerCaseHexAndHyphensOnly) {
  // A malformed marker does not end the search: after "xyz" fails, "abc" is still found because a,
  // b and c are hex digits.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Plan ready: [SDD_PLAN_ID:3f2a-9c]", "3f2a-9c"},
      {"[SDD_PLAN_ID:0a1b2c3d-4e5f-6789-abcd-ef0123456789] and [SDD_PLAN_ID:ff]",
       "0a1b2c3d-4e5f-6789-abcd-ef0123456789"},
      {"[SDD_PLAN_ID:3F2A]", std::nullopt},
      {"[SDD_PLAN_ID:]", std::nullopt},
      {"[SDD_PLAN_ID:3f2a", std::nullopt},
      {"[sdd_plan_id:3f2a]", std::nullopt},
      {"[SDD_PLAN_ID:3f 2a]", std::nullopt},
      {"[SDD_PLAN_ID:xyz] [SDD_PLAN_ID:abc]", "abc"},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(extract_sdd_plan_id(text), want) << text;
}

TEST(ExtractSddTreeJsonRaw, FirstBlockTrimmedAndUnparsed) {
  // The blank block expects an empty string, not nullopt, so callers can tell it from a missing
  // one. Trimming covers Unicode blanks such as U+3000 and U+00A0, while inner line breaks stay.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Here:\n[SDD_TREE_JSON]\n  {\n  \"title\": \"T\"\n}\n\t [/SDD_TREE_JSON]\nDone", "{\n  \"title\": \"T\"\n}"},
      {"[SDD_TREE_JSON]{\"a\":1}[/SDD_TREE_JSON] [SDD_TREE_JSON]{\"b\":2}[/SDD_TREE_JSON]", "{\"a\":1}"},
      {"[SDD_TREE_JSON]   [/SDD_TREE_JSON]", ""},
      {"[SDD_TREE_JSON]\u3000x\u00A0[/SDD_TREE_JSON]", "x"},
      {"[SDD_TREE_JSON]not json at all[/SDD_TREE_JSON]", "not json at all"},
      {"[SDD_TREE_JSON]{\"title\": \"never closed\"}", std::nullopt},
      {"[/SDD_TREE_JSON] x [SDD_TREE_JSON]", std::nullopt},
      {"[sdd_tree_json]{}[/sdd_tree_json]", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(extract_sdd_tree_json_raw(text), want) << text;
}

// Puts 1 MiB of dots before a 4 MiB body, so a pattern engine that gives up on long input would
// fail here.
TEST(ExtractSddTreeJsonRaw, ABlockInLargeOutputIsFound) {
  const std::string body(4 << 20, 'x');
  const std::string text = std::string(1 << 20, '.') + "[SDD_TREE_JSON]" + body + "[/SDD_TREE_JSON]";
  auto raw = extract_sdd_tree_json_raw(text);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), body.size());
}

}  // namespace
}  // namespace zq::executors::sdd
