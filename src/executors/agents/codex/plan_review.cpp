/*
 * Turns plan updates and review results into the text and to-do items shown in a conversation. A
 * plan's steps feed both fingerprints, the checklist and the markdown, each with its own spelling
 * of the status. A review becomes blocks joined by empty lines, with its scores going through
 * format_confidence.
 */
#include "executors/agents/codex/plan_review.h"

#include <charconv>

#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {

namespace {

std::string_view plan_review_status_name(event::StepStatus status) {
  switch (status) {
    case event::StepStatus::pending: return "Pending";
    case event::StepStatus::in_progress: return "InProgress";
    case event::StepStatus::completed: return "Completed";
  }
  return "Pending";
}

std::string_view plan_review_mark(event::StepStatus status) {
  switch (status) {
    case event::StepStatus::pending: return "[ ]";
    case event::StepStatus::in_progress: return "[-]";
    case event::StepStatus::completed: return "[x]";
  }
  return "[ ]";
}

}  // namespace

std::string fingerprint_plan_todos(const std::vector<event::PlanItem>& plan) {
  std::string out;
  for (const auto& item : plan) {
    // An empty out marks the first step reliably, because each step adds at least "::" even when
    // its text is empty. Two steps give, for example, Do::Pending|Test::Completed.
    if (!out.empty()) out += '|';
    out.append(item.step).append("::").append(plan_review_status_name(item.status));
  }
  return out;
}

std::string plan_fingerprint(const event::PlanUpdate& update) {
  // A missing explanation and a blank one give the same fingerprint. The trimmed text is copied
  // into out before the temporary string from value_or is gone.
  std::string out(utils::trim_whitespace(update.explanation.value_or("")));
  return out.append("::").append(fingerprint_plan_todos(update.plan));
}

std::vector<logs::TodoItem> plan_items_to_todos(const std::vector<event::PlanItem>& plan) {
  std::vector<logs::TodoItem> todos;
  todos.reserve(plan.size());
  for (const auto& item : plan)
    todos.push_back(logs::TodoItem{item.step, std::string(utils::json::enum_to_text(item.status)), std::nullopt});
  return todos;
}

std::string format_plan_markdown(const event::PlanUpdate& update) {
  std::vector<std::string> lines;
  const auto explanation = update.explanation ? utils::trim_whitespace(*update.explanation) : std::string_view();
  if (!explanation.empty()) {
    lines.emplace_back(explanation);
    // The empty element becomes the blank line when joined: two, an empty line and one step give
    // "two\n\n- [ ] Do". Without steps the text ends in a newline.
    lines.emplace_back();
  }
  for (const auto& item : update.plan)
    lines.push_back("- " + std::string(plan_review_mark(item.status)) + " " + item.step);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string format_confidence(double score) {
  char buf[128];
  // Converting to float first drops the digits that only a double has. Any finite float fits the
  // buffer in fixed notation, as even the smallest need only some fifty characters.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(score), std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string apply_review_output(const std::optional<event::ReviewOutput>& output, std::string_view worktree_path) {
  if (!output) return "Review completed";
  std::vector<std::string> blocks;
  blocks.push_back("**Correctness:** " + output->overall_correctness +
                   " | **Confidence:** " + format_confidence(output->overall_confidence_score));
  const auto explanation = utils::trim_whitespace(output->overall_explanation);
  if (!explanation.empty()) blocks.emplace_back(explanation);
  if (!output->findings.empty()) {
    std::string findings = "### Findings";
    for (const auto& f : output->findings) {
      findings += "\n- **P" + std::to_string(f.priority) + "** | **Confidence:** " + format_confidence(f.confidence_score) +
                  " | " + f.title;
      const auto& location = f.code_location;
      findings += "\n  `" + utils::make_path_relative(location.absolute_file_path, worktree_path) + ":" +
                  std::to_string(location.line_range.start) + "-" + std::to_string(location.line_range.end) + "`";
      std::string_view body = f.body;
      while (!body.empty()) {
        const auto at = body.find('\n');
        auto line = body.substr(0, at);
        // Only a carriage return before a newline belongs to the line ending; one at the very end
        // of the body is kept. A body of "a\r\nb\n" gives the lines a and b, with no empty third
        // line.
        if (at != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        findings.append("\n  ").append(line);
        body = at == std::string_view::npos ? std::string_view() : body.substr(at + 1);
      }
    }
    blocks.push_back(std::move(findings));
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

}  // namespace zq::executors::agents::codex
