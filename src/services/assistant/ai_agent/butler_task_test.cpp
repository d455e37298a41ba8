/*
 * Checks how the butler's task is recognised, and that the instruction keeps its opening lines and
 * its headings in order. The first test also runs the real instruction through the check, so the
 * two cannot drift apart unnoticed.
 */
#include "services/assistant/ai_agent/butler_instruction.h"
#include "services/assistant/ai_agent/butler_task.h"

#include <gtest/gtest.h>

namespace zq::services::ai_agent {
namespace {

TEST(ButlerTask, OnlyTheExactTitleWithChiefButlerInTheDescription) {
  struct Case {
    std::string title;
    std::optional<std::string> description;
    bool butler;
  };
  // Each rejected case breaks one condition: no description, the phrase in lower case, a trailing
  // space in the title, or another title.
  for (const auto& c : std::vector<Case>{{"大管家对话", "You are the Chief Butler.", true},
                                         {"大管家对话", std::nullopt, false},
                                         {"大管家对话", "chief butler", false},
                                         {"大管家对话 ", "Chief Butler", false},
                                         {"Other", "Chief Butler", false},
                                         {"大管家对话", std::string(butler_instruction()), true}}) {
    db::models::Task task{};
    task.title = c.title;
    task.description = c.description;
    EXPECT_EQ(is_zelqo_butler_task(task), c.butler) << c.title << " / " << c.description.value_or("(none)");
  }
}

TEST(ButlerTask, TheInstructionOpensAsTheButlersAndHoldsItsHeadings) {
  const std::string text(butler_instruction());
  EXPECT_TRUE(text.starts_with("你是 Zelqo 大管家（Chief Butler），平台的调度核心和用户的全能 AI 管家。\n"
                               "你的核心职责：理解用户意图、装配上下文、创建任务、调度执行。\n"
                               "你不写代码、不操作文件、不替代用户决策。\n"));
  // Each search begins one past the previous match, so the headings must appear in the listed
  // order. Moving on by one, not past the whole match, leaves the closing newline free to open the
  // next heading.
  std::size_t from = 0;
  for (const char* heading : {"## 核心工作流程", "## 上下文装配规范", "## 附件传递规范", "## 可用 MCP 工具",
                              "### 项目与任务管理", "### 记忆系统", "### 执行计划", "### 信号监控", "### 任务依赖",
                              "### 用户交互", "### 知识图谱", "### 技能管理", "## 智能归类规则",
                              "## 行为准则（强制执行）"}) {
    // The newlines on both sides make the heading fill its line, so a "## " heading cannot match
    // inside a "### " one.
    const auto at = text.find(std::string("\n") + heading + "\n", from);
    ASSERT_NE(at, std::string::npos) << heading;
    from = at + 1;
  }
}

}  // namespace
}  // namespace zq::services::ai_agent
