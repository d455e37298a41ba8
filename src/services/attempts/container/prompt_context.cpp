// What the system adds to a prompt for the agent's eyes only (output-policy
// reminders, the project-context block) and how it is taken out again before
// a prompt is stored or shown.
#include <array>
#include <string_view>

#include "services/attempts/container/container_service.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::services::container {

namespace {

using executors::CodingAgentFollowUpRequest;
using executors::CodingAgentInitialRequest;
using executors::ExecutorAction;
using executors::ReviewRequest;

// The enclosing tags are what strip_injected_context looks for, so they must stay. The text also
// holds the "```mindmap" marker, which keeps a second pass from adding it again. The diagram check
// searches this text too once it is prepended, so it must stay free of that check's markers and
// keywords.
constexpr std::string_view kMindMapGuidance =
    "<system-reminder>\n"
    "Mind Map Output Policy:\n"
    "- When the request involves knowledge organization, topic breakdown, hierarchical classification, or "
    "summary/review, output a Mind Elixir mind map in a fenced code block:\n"
    "  ```mindmap\n"
    "  - Root Topic\n"
    "    - Branch 1\n"
    "      - Sub-branch 1-1\n"
    "      - Sub-branch 1-2\n"
    "    - Branch 2\n"
    "      - Sub-branch 2-1\n"
    "  ```\n"
    "- Format rules: use `- ` prefix for each node, 2-space indentation per level, first line is root node.\n"
    "- After the mind map block, add a concise textual summary.\n"
    "</system-reminder>";

constexpr std::string_view kDiagramGuidance =
    "<system-reminder>\n"
    "Diagram-First Output Policy:\n"
    "- When the request involves process/architecture/sequence/dependency visualization, output a Mermaid diagram "
    "in fenced code block:\n"
    "  ```mermaid\n"
    "  ...\n"
    "  ```\n"
    "- Prefer flowchart for workflows, sequenceDiagram for interaction timelines.\n"
    "- After the Mermaid block, add a concise textual summary.\n"
    "</system-reminder>";

// Markers and keywords are searched for in lowered text, so they have to be written in lower case
// themselves.
constexpr std::array<std::string_view, 1> kMindMapMarkers{"```mindmap"};
constexpr std::array<std::string_view, 20> kMindMapKeywords{
    "思维导图", "脑图",     "mind map",  "mindmap", "知识结构", "知识体系",  "分解",       "breakdown", "decompose",
    "梳理",     "整理",     "归纳",      "总结",    "summarize", "organize", "分类",       "层级",      "hierarchy",
    "categorize", "classify"};
// The space after "flowchart" matters: "flowchart TD" counts as a diagram already present, while a
// prompt ending in "flowchart" only matches the keyword.
constexpr std::array<std::string_view, 5> kDiagramMarkers{"```mermaid", "flowchart ", "sequencediagram", "statediagram",
                                                          "gantt"};
constexpr std::array<std::string_view, 19> kDiagramKeywords{
    "流程",     "流程图",       "时序",       "时序图",   "架构",    "拓扑",       "关系图",     "依赖图", "状态图",
    "flowchart", "sequence",    "architecture", "topology", "diagram", "graph",      "state machine", "dependency",
    "visualize", "mermaid"};

template <std::size_t M, std::size_t K>
std::string with_guidance(std::string text, std::string_view guidance, const std::array<std::string_view, M>& markers,
                          const std::array<std::string_view, K>& keywords) {
  // A blank prompt comes back untouched, so guidance never becomes a prompt on its own.
  if (text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return text;
  // Lowered for the search alone; what is returned keeps its own case.
  const std::string lower = utils::to_lower_unicode(text);
  auto contains = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  // Markers go first because they contain keywords: "```mermaid" would otherwise match "mermaid"
  // and draw guidance for a diagram that is already there.
  for (auto m : markers)
    if (contains(m)) return text;
  // The first hit returns, so several keywords still add the block once.
  for (auto k : keywords)
    if (contains(k)) return std::string(guidance) + "\n\n" + text;
  return text;
}

// Removes every match, leftmost first, continuing after each.
std::string remove_all(const utils::Regex& re, std::string_view subject) {
  std::string out;
  for (;;) {
    auto m = re.find(subject);
    // An empty match would not shorten the subject, and the loop would never end.
    if (!m || m->whole().empty()) break;
    // The match points into the current remainder, so the pointer difference is an offset within
    // that and not within the whole input.
    const auto start = static_cast<std::size_t>(m->whole().data() - subject.data());
    out.append(subject.substr(0, start));
    subject.remove_prefix(start + m->whole().size());
  }
  out.append(subject);
  return out;
}

// Applies `f` to the prompt of every request in the chain that has one.
template <class F>
ExecutorAction map_prompts(const ExecutorAction& action, F&& f) {
  ExecutorAction out = action;
  std::size_t position = 0;
  // Script links are counted as well: an agent request behind one setup script has position 1, not
  // 0.
  for (ExecutorAction* link = &out; link; link = link->next_action.get(), ++position) {
    std::visit(
        [&](auto& request) {
          using R = std::decay_t<decltype(request)>;
          // Scripts have no prompt to rewrite and pass through as they are.
          if constexpr (!std::is_same_v<R, executors::ScriptRequest>) request.prompt = f(request, position);
        },
        static_cast<executors::ExecutorActionType::variant&>(link->typ));
  }
  return out;
}

}  // namespace

// The two checks are independent and the second goes in front. "Summarize the architecture"
// matches both "summarize" and "architecture" and ends up as diagram block, mind map block,
// prompt.
std::string inject_visualization_guidance(std::string_view prompt) {
  std::string text = with_guidance(std::string(prompt), kMindMapGuidance, kMindMapMarkers, kMindMapKeywords);
  return with_guidance(std::move(text), kDiagramGuidance, kDiagramMarkers, kDiagramKeywords);
}

std::string ContainerService::strip_injected_context(std::string_view prompt) {
  // Compiled once, shared by every call.
  static const utils::Regex project_context =
      utils::Regex::compile_builtin(R"((?s)\n?<project-context>.*?</project-context>\s*)");
  // The shortest match is taken, across lines, so text between two blocks survives; a block
  // without its closing tag stays. The trailing whitespace goes too, which removes the blank line
  // that with_guidance puts after a block.
  static const utils::Regex system_reminder =
      utils::Regex::compile_builtin(R"((?s)\n?<system-reminder>.*?</system-reminder>\s*)");
  // The final trim also takes whitespace the user typed at either end.
  return std::string(utils::trim_ascii(remove_all(system_reminder, remove_all(project_context, prompt))));
}

ExecutorAction ContainerService::strip_injected_context_from_action(const ExecutorAction& action,
                                                                    const std::optional<std::string>& display_prompt) {
  return map_prompts(action, [&](const auto& request, std::size_t position) {
    using R = std::decay_t<decltype(request)>;
    // The display prompt stands in only for an initial request at the head of the chain. A
    // follow-up or review there, and every later link with a prompt, is stripped instead.
    if constexpr (std::is_same_v<R, CodingAgentInitialRequest>)
      if (position == 0 && display_prompt) return *display_prompt;
    return strip_injected_context(request.prompt);
  });
}

ExecutorAction ContainerService::inject_visualization_guidance_to_action(const ExecutorAction& action) {
  // Each prompt is judged by its own words, so one link of a chain may get guidance while the next
  // does not.
  return map_prompts(action, [](const auto& request, std::size_t) { return inject_visualization_guidance(request.prompt); });
}

}  // namespace zq::services::container
