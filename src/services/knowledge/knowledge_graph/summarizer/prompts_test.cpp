/*
 * Checks what the answer readers accept, drop and refuse, and the text the two prompt builders
 * produce around their arguments. The answers are tried as a table for files, then with single
 * cases for a parse error and for a module.
 */
#include "services/knowledge/knowledge_graph/summarizer/prompts.h"

#include <gtest/gtest.h>

namespace zq::services::knowledge_graph::summarizer {
namespace {

TEST(SummaryAnswers, FileAnswersAreReadTolerantly) {
  struct Case {
    std::string answer;
    std::string error;  // empty: read
    std::vector<std::string> keywords = {};
    std::string role = {};
  };
  // In order: a fenced answer with a number among its keywords and no role, an unlisted role with
  // keywords that are no array, an empty summary, and an array where an object is due.
  for (const auto& c : std::vector<Case>{
           {"  ```json\n{\"summary\": \"s\", \"keywords\": [\"a\", 1, \"b\"]}\n```  ", "", {"a", "b"}, "utility"},
           {"{\"summary\": \"s\", \"role\": \"helper\", \"keywords\": \"a\"}", "", {}, "helper"},
           {"{\"summary\": \"\", \"keywords\": [\"a\"], \"role\": \"model\"}", "Empty summary in LLM response"},
           {"[{\"summary\": \"s\"}]", "Empty summary in LLM response"},
       }) {
    auto s = parse_file_summary_response("f.rs", c.answer);
    if (!c.error.empty()) {
      EXPECT_EQ(s.error(), c.error) << c.answer;
      continue;
    }
    ASSERT_TRUE(s) << c.answer << ": " << s.error();
    EXPECT_EQ(s->file_path, "f.rs");
    EXPECT_EQ(s->keywords, c.keywords);
    EXPECT_EQ(s->role, c.role);
  }
  // Text before the opening fence keeps it from being stripped, so the parse fails. Only the
  // prefix is compared, because the rest is the JSON library's wording.
  EXPECT_EQ(parse_file_summary_response("f", "note ```json {}```").error().rfind("JSON parse error: ", 0), 0u);
  // The fences here have no newline beside them, and the null in core_files is dropped.
  auto m = parse_module_summary_response("core", "```{\"summary\": \"m\", \"core_files\": [\"a\", null]}```");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->core_files, std::vector<std::string>{"a"});
  EXPECT_EQ(m->api_summary, "");
}

TEST(SummaryPrompts, ModuleLinesAndPlaceholders) {
  const auto prompt = build_module_summary_prompt("core", "crate", {{"a.rs", "does a"}});
  // The part before the first fixed phrase after the list holds both placeholders and the file
  // lines.
  EXPECT_EQ(prompt.substr(0, prompt.find("请综合")), "以下是模块 core（类型：crate）中各文件的描述：\n\n- a.rs: does a\n\n");
  EXPECT_TRUE(prompt.ends_with("- 8-15 个关键词"));
  const auto file = build_file_summary_prompt("a.rs", "core", "fn a()");
  EXPECT_NE(file.find("文件路径：a.rs\n所属模块：core\n代码骨架：\nfn a()\n\n请返回 JSON"), std::string::npos);
  // The template's doubled brace must come out as a single one.
  EXPECT_NE(file.find("\n{\n  \"summary\": "), std::string::npos);
  EXPECT_TRUE(file.ends_with("- test: 测试文件"));
}

}  // namespace
}  // namespace zq::services::knowledge_graph::summarizer
