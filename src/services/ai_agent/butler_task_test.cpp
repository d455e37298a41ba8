/*
 * Runs the title and description check over a table of one match and four near misses.
 */
#include "services/ai_agent/butler_task.h"

#include <gtest/gtest.h>

namespace zq::services::ai_agent {
namespace {

TEST(ButlerTask, OnlyTheExactTitleWithChiefButlerInTheDescription) {
  struct Case {
    std::string title;
    std::optional<std::string> description;
    bool butler;
  };
  // Each miss breaks a single condition: no description, the phrase in lower case, a trailing
  // space after the title, and a different title.
  for (const auto& c : std::vector<Case>{{"大管家对话", "You are the Chief Butler.", true},
                                         {"大管家对话", std::nullopt, false},
                                         {"大管家对话", "chief butler", false},
                                         {"大管家对话 ", "Chief Butler", false},
                                         {"Other", "Chief Butler", false}}) {
    db::models::Task task{};
    task.title = c.title;
    task.description = c.description;
    // Printing both texts shows which row failed.
    EXPECT_EQ(is_zelqo_butler_task(task), c.butler) << c.title << " / " << c.description.value_or("(none)");
  }
}

}  // namespace
}  // namespace zq::services::ai_agent
