#include "utils/text/diff.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::utils {
namespace {

const std::string kHead = "--- a/f.txt\n+++ b/f.txt\n";

TEST(CreateUnifiedDiff, RendersHunksUnderOurOwnHeaders) {
  EXPECT_EQ(create_unified_diff("f.txt", "a\nb\nc\n", "a\nB\nc\n"),
            kHead + "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
  EXPECT_EQ(create_unified_diff("f.txt", "same\n", "same\n"), kHead);
  EXPECT_EQ(create_unified_diff("f.txt", "same", "same\n"), kHead);
}

// An empty side is no lines: no phantom blank line is removed or added.
TEST(CreateUnifiedDiff, EmptySideHasNoLines) {
  EXPECT_EQ(create_unified_diff("f.txt", "", "x\n"), kHead + "@@ -0,0 +1 @@\n+x\n");
  EXPECT_EQ(create_unified_diff("f.txt", "x", ""), kHead + "@@ -1 +0,0 @@\n-x\n");
}

TEST(LineChangeCounts, CountsAddedAndDeletedLines) {
  const std::tuple<const char*, const char*, std::uint64_t, std::uint64_t> cases[] = {
      {"a\nb\n", "a\nb\n", 0, 0},  {"a\nb", "a\nb\n", 0, 0}, {"a\nb\n", "a\nc\nd\n", 2, 1},
      {"", "one line", 1, 0},      {"one line\n", "", 0, 1}, {"", "", 0, 0},
  };
  for (auto [old_text, new_text, add, del] : cases)
    EXPECT_EQ(compute_line_change_counts(old_text, new_text), std::make_pair(add, del))
        << old_text << " -> " << new_text;
}

TEST(NormalizeUnifiedDiff, Table) {
  const std::pair<std::string, std::string> cases[] = {
      // bare changed lines get a synthesized header
      {"+added\n-removed\n context\n", "@@ -1,2 +1,2 @@\n+added\n-removed\n context\n"},
      // a bare "@@" header is rebuilt from its own hunk only
      {"@@\n-a\n-b\n+c\n ctx\n@@ -9,1 +9,1 @@\n-x\n+y\n",
       "@@ -1,3 +1,2 @@\n-a\n-b\n+c\n ctx\n@@ -9,1 +9,1 @@\n-x\n+y\n"},
      // file headers and index lines before the first hunk are replaced
      {"diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n",
       "@@ -1 +1 @@\n-a\n+b\n"},
      // a header with no body, or followed by a non-diff line, yields nothing
      {"@@ -1 +1 @@\n", ""},
      {"@@ -1 +1 @@\nnot a diff line\n+later\n", ""},
      // carriage returns are dropped
      {"@@ -1 +1 @@\r\n-a\r\n+b\r\n", "@@ -1 +1 @@\n-a\n+b\n"},
      // a header without a space after "@@" is dropped, its body stays
      {"@@-1 +1@@\n-a\n+b\n", "-a\n+b\n"},
      // the no-newline note neither ends the hunk nor appears in the result
      {"@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+b\n+c\n", "@@ -1,2 +1,2 @@\n-a\n+b\n+c\n"},
      // a second file's headers directly after a hunk are taken as diff lines
      {"@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n", "@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n"},
      {"", ""},
      {"nothing here\n", ""},
  };
  for (const auto& [in, body] : cases) EXPECT_EQ(normalize_unified_diff("f.txt", in), kHead + body) << in;
}

TEST(ExtractUnifiedDiffHunks, KeepsHunksApart) {
  auto hunks = extract_unified_diff_hunks("@@ -1 +1 @@\n-a\n+b\n\n@@ -5 +5 @@\n-c\n+d\n");
  EXPECT_EQ(hunks, (std::vector<std::string>{"@@ -1 +1 @@\n-a\n+b\n", "@@ -5 +5 @@\n-c\n+d\n"}));
  EXPECT_EQ(concatenate_diff_hunks("f.txt", {}), kHead);
  EXPECT_EQ(concatenate_diff_hunks("f.txt", {"@@ -1 +1 @@\n-a\n+b"}), kHead + "@@ -1 +1 @@\n-a\n+b\n");
}

TEST(DiffJson, WritesEveryKeyAndReadsStrictly) {
  Diff d{.change = DiffChangeKind::permissionChange};
  EXPECT_EQ(json::to_json(d),
            R"({"change":"permissionChange","oldPath":null,"newPath":null,"oldContent":null,)"
            R"("newContent":null,"contentOmitted":false,"additions":null,"deletions":null,"repoId":null})");
  auto back = json::from_json<Diff>(R"({"change":"added","newPath":"a.ts","contentOmitted":true,
      "additions":3,"repoId":"6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f","extra":1})");
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->change, DiffChangeKind::added);
  EXPECT_EQ(back->newPath, "a.ts");
  EXPECT_EQ(back->additions, 3u);
  EXPECT_EQ(back->deletions, std::nullopt);
  EXPECT_EQ(back->repoId->to_string(), "6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f");

  EXPECT_EQ(json::from_json<Diff>(R"({"change":"added"})").error().message, "missing field `contentOmitted`");
  EXPECT_EQ(json::from_json<Diff>(R"({"change":"moved","contentOmitted":false})").error().message,
            "unknown variant `moved`, expected one of `added`, `deleted`, `modified`, `renamed`, "
            "`copied`, `permissionChange`");
  EXPECT_EQ(json::from_json<Diff>(R"({"change":"added","change":"added","contentOmitted":false})")
                .error()
                .message,
            "duplicate field `change`");
}

}  // namespace
}  // namespace zq::utils
