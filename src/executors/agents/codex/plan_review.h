// How a Codex run's plans and code reviews read in its conversation: the
// fingerprints that tell a changed plan from a repeated one, the checklist's
// to-do items, the plan as markdown text, and a finished review as markdown.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executors/agents/codex/events.h"
#include "executors/logs/action_payloads.h"

namespace zq::executors::agents::codex {

// "step::Pending|step::InProgress|…"
std::string fingerprint_plan_todos(const std::vector<event::PlanItem>& plan);
// "explanation::steps fingerprint", the explanation trimmed.
std::string plan_fingerprint(const event::PlanUpdate& update);
std::vector<logs::TodoItem> plan_items_to_todos(const std::vector<event::PlanItem>& plan);
// The explanation and an empty line, then "- [ ] step" per step ("[-]" in
// progress, "[x]" completed).
std::string format_plan_markdown(const event::PlanUpdate& update);

// The review's markdown: "Review completed" without output, else the
// verdict, the explanation and the findings.
std::string apply_review_output(const std::optional<event::ReviewOutput>& output, std::string_view worktree_path);

// The shortest decimal that reads back as the same 32-bit float, without
// exponent or a trailing ".0".
std::string format_confidence(double score);

}  // namespace zq::executors::agents::codex
