/*
 * Fills two fixed prompt templates and turns the text a model sends back into summary structs.
 * Both parse functions take the same path: fences off, JSON parse, a lenient read of the members,
 * then a refusal when the summary is empty. Members that are missing or of the wrong type become
 * defaults instead of errors. The JSON keys named in the templates are the ones the parse
 * functions look up, so the two must change together.
 */
#include "services/knowledge/knowledge_graph/summarizer/prompts.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/text/text.h"

namespace zq::services::knowledge_graph::summarizer {

namespace {

constexpr std::string_view kPromptsFence = "```";

// Trimmed, with leading "```json" and "```" and trailing "```" taken off.
std::string_view prompts_unfenced(std::string_view answer) {
  // The longer fence goes first: taking off "```" alone would leave "json" in front of the object.
  // "```json\n{}\n```" becomes "\n{}\n" and then "{}".
  auto s = utils::trim_whitespace(answer);
  while (s.starts_with("```json")) s.remove_prefix(7);
  while (s.starts_with(kPromptsFence)) s.remove_prefix(kPromptsFence.size());
  while (s.ends_with(kPromptsFence)) s.remove_suffix(kPromptsFence.size());
  return utils::trim_whitespace(s);
}

// On success the value is an object, which the readers below rely on. An answer of [1] parses, is
// swapped for {} and so ends as an empty summary, not as a parse error.
std::expected<nlohmann::json, std::string> prompts_answer_object(std::string_view answer) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(prompts_unfenced(answer));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("JSON parse error: ") + e.what());
  }
  if (!value.is_object()) value = nlohmann::json::object();  // every member then counts as missing
  return value;
}

// The fallback covers a missing key and a value that is no string; an empty string that is present
// is kept as it is.
std::string prompts_text(const nlohmann::json& object, const char* key, std::string fallback = {}) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::vector<std::string> prompts_list(const nlohmann::json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  // Elements of other types are skipped one by one, so ["a", 1, "b"] gives a and b in that order.
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

constexpr std::string_view kEmptySummary = "Empty summary in LLM response";

}  // namespace

std::string build_file_summary_prompt(std::string_view file_path, std::string_view module_name,
                                      std::string_view skeleton) {
  // The doubled braces are fmt's escape for literal ones, and the three single pairs take the
  // arguments in order. A literal brace added to the template must be doubled too; braces inside
  // the skeleton are inserted untouched.
  return fmt::format(R"(分析以下代码文件的骨架，生成一段简洁的中文描述。

文件路径：{}
所属模块：{}
代码骨架：
{}

请返回 JSON（不要包含 markdown 代码块标记）：
{{
  "summary": "一句话描述这个文件的职责和核心功能（50-100字）",
  "keywords": ["关键词1", "关键词2", ...],
  "role": "route_handler|service|model|component|utility|config|test"
}}

关键词要求：
- 中英文混合，用于搜索匹配
- 包含功能关键词（如"认证"、"搜索"）和技术关键词（如"OAuth"、"WebSocket"）
- 5-10 个关键词

role 判断规则：
- route_handler: 处理 HTTP 请求的路由
- service: 业务逻辑服务
- model: 数据模型/数据库操作
- component: UI 组件
- utility: 工具函数
- config: 配置文件
- test: 测试文件)",
                     file_path, module_name, skeleton);
}

std::string build_module_summary_prompt(std::string_view module_id, std::string_view module_type,
                                        const std::vector<std::pair<std::string, std::string>>& files) {
  std::string lines;
  for (std::size_t k = 0; k < files.size(); ++k) {
    // The newline goes between lines, so the list has none at its end and an empty `files` leaves
    // the section blank.
    if (k > 0) lines += '\n';
    lines += fmt::format("- {}: {}", files[k].first, files[k].second);
  }
  return fmt::format(R"(以下是模块 {}（类型：{}）中各文件的描述：

{}

请综合这些信息，生成一段模块级描述 JSON（不要包含 markdown 代码块标记）：
{{
  "summary": "模块的整体职责和功能（100-200字）",
  "keywords": ["模块级关键词"],
  "core_files": ["最重要的5个文件路径"],
  "api_summary": "该模块对外暴露的核心 API（如果有）",
  "dependency_summary": "该模块依赖哪些其他模块，以及为什么"
}}

关键词要求：
- 中英文混合，涵盖模块的主要功能领域
- 8-15 个关键词)",
                     module_id, module_type, lines);
}

std::expected<FileSummary, std::string> parse_file_summary_response(std::string_view file_path,
                                                                    std::string_view answer) {
  auto object = prompts_answer_object(answer);
  if (!object) return std::unexpected(object.error());
  // The role is not checked against the list in the prompt: "helper" passes through, and only a
  // missing or non-string role becomes "utility".
  FileSummary s{std::string(file_path), prompts_text(*object, "summary"), prompts_list(*object, "keywords"),
                prompts_text(*object, "role", "utility")};
  if (s.summary.empty()) return std::unexpected(std::string(kEmptySummary));
  return s;
}

std::expected<ModuleSummary, std::string> parse_module_summary_response(std::string_view module_id,
                                                                        std::string_view answer) {
  auto object = prompts_answer_object(answer);
  if (!object) return std::unexpected(object.error());
  // The values are matched to the members by position. Several neighbours share a type, so a
  // swapped pair would still compile and fill the wrong fields.
  ModuleSummary s{std::string(module_id),
                  prompts_text(*object, "summary"),
                  prompts_list(*object, "keywords"),
                  prompts_list(*object, "core_files"),
                  prompts_text(*object, "api_summary"),
                  prompts_text(*object, "dependency_summary")};
  // Only the summary is required; the other members may be empty in a good result.
  if (s.summary.empty()) return std::unexpected(std::string(kEmptySummary));
  return s;
}

}  // namespace zq::services::knowledge_graph::summarizer
