/*
 * Checks the merge message and the diverged-text count against exact strings and sizes, with no
 * fixture or shared state. The first and last tests run tables of cases, while the two between
 * them build inputs that straddle the character and byte limits.
 */
#include "server/routes/task_attempts/merge_message.h"

#include <gtest/gtest.h>

namespace zq::server::routes::task_attempts {
namespace {

using Subjects = std::vector<std::string>;

TEST(MergeCommitMessage, SectionsFollowTitleDescriptionAndSubjects) {
  // At 130 characters the title passes the limit of 120, so the headline is cut and the full title
  // must come back on the Task line.
  const std::string long_title(130, 't');
  const struct {
    std::string title;
    std::optional<std::string> description;
    Subjects subjects;
    std::string expected;
  } cases[] = {
      {"  Fix login  ", std::nullopt, {}, "Fix login (zelqo 1a2b3c4d)"},
      {long_title, std::nullopt, {}, std::string(120, 't') + "... (zelqo 1a2b3c4d)\n\nTask: " + long_title},
      {"Fix login", " \n\t ", {"Fix login\n\nbody"}, "Fix login (zelqo 1a2b3c4d)\n\nChanges:\n- Fix login"},
      {"Fix login", "  Users were locked out.\n", {"Add retry", "   ", "Check token\nmore"},
       "Add retry (zelqo 1a2b3c4d)\n\nTask: Fix login\n\nUsers were locked out.\n\nChanges:\n- Check token\n- Add retry"},
      // A blank newest subject leaves the headline to the title.
      {"Fix login", std::nullopt, {"\n", "Older"}, "Fix login (zelqo 1a2b3c4d)\n\nChanges:\n- Older"},
  };
  // The title is streamed so that a failure shows which row it came from.
  for (const auto& c : cases)
    EXPECT_EQ(build_merge_commit_message(c.title, c.description, "1a2b3c4d", c.subjects), c.expected) << c.title;
}

TEST(MergeCommitMessage, HeadlineCountsCharactersNotBytes) {
  const std::string title = [] {
    std::string s;
    // Each é takes two bytes, so 121 of them make 242 bytes; the cut after 120 characters falls at
    // byte 240.
    for (int i = 0; i < 121; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  const std::string message = build_merge_commit_message(title, std::nullopt, "x", {});
  EXPECT_EQ(message.substr(0, message.find(" (zelqo")), title.substr(0, 240) + "...");
}

TEST(MergeCommitMessage, LongMessagesAreCutOnACharacterBoundary) {
  // These 13 bytes precede the description; no Task line appears because title and headline are
  // both "T".
  const std::string head = "T (zelqo x)\n\n";
  auto message_with = [&](std::size_t body_bytes, const std::string& tail) {
    return build_merge_commit_message("T", std::string(body_bytes, 'a') + tail, "x", {});
  };
  // Exactly 4096 bytes stays whole.
  EXPECT_EQ(message_with(4096 - head.size(), "").size(), 4096u);
  // A three-byte character across the 4096th byte moves the cut back before it.
  const std::string cut = message_with(4096 - head.size() - 1, "\xE2\x82\xAC tail");
  // The body ends at byte 4095, so the three-byte character would end at 4098 and is dropped
  // whole.
  EXPECT_EQ(cut, head + std::string(4096 - head.size() - 1, 'a') + "\n...(truncated)");
  // The marker is 15 bytes, newline included.
  EXPECT_EQ(cut.size(), 4095u + 15u);
}

TEST(MergeCommitMessage, CommitsBehindIsReadFromTheDivergedText) {
  // The last row has no " commits" after the number, and the rest of the text is then read as the
  // number.
  const struct {
    std::string text;
    std::uint64_t behind;
  } cases[] = {
      {"Cannot merge: base branch 'main' is 3 commits ahead of task branch 'b'. The base branch has moved forward "
       "since the task was created.",
       3},
      {"base branch 'main' is +12 commits ahead", 12},
      {"base branch 'main' is several commits ahead", 0},
      {"no number here", 0},
      {"is 7", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(commits_behind(c.text), c.behind) << c.text;
}

}  // namespace
}  // namespace zq::server::routes::task_attempts
