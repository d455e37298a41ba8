/*
 * Holds the fixed instructions for the planning mode and hands them out as strings. One general
 * text sets the principles and the output format, and five phase texts add the rules for a single
 * step. Callers can fetch the general text, one phase by name, or the general text joined with the
 * final phase. The texts depend on each other: phases use node types and fields that the general
 * text defines, and its markers must match the patterns in detector.cpp exactly, including case.
 * If they drift apart, the tree is not found and the plan is presented as a plain one.
 */
#include "executors/sdd/prompt.h"

namespace zq::executors::sdd {
namespace {

// Every text ends with a line feed; a phase text starts with an empty line.
constexpr std::string_view constitution = R"(You are now in SDD (Specification-Driven Development) planning mode.

== Constitutional Principles ==
1. Specifications are the source of truth, not code.
2. Every decision must be traceable to a user story.
3. Do not skip phases — progress sequentially through clarify → specify → plan → checklist → tasks.
4. Constitution Check: after completing each phase, verify no constitutional principle is violated.
5. Ask only one clarification question at a time; wait for the answer before continuing.
6. Each task node must be small enough for a single AI worker to complete independently.
7. The dependency graph must be acyclic.

== Output Format ==
Do NOT call zelqo_create_plan, zelqo_add_plan_node, zelqo_add_plan_edge, or any plan-related MCP tools.
Instead, produce a complete SDD tree as a pure JSON structure in your final output.
Wrap the JSON between [SDD_TREE_JSON] and [/SDD_TREE_JSON] markers:

[SDD_TREE_JSON]
{
  "title": "Plan title",
  "description": "Plan description",
  "constitution": ["Principle 1", "Principle 2"],
  "nodes": [
    {
      "id": "unique-id",
      "parent_id": null,
      "title": "Node title",
      "description": "Detailed description",
      "node_type": "group",
      "priority": 0,
      "sort_order": 0,
      "estimated_minutes": null,
      "sdd_phase": "plan",
      "children": [
        {
          "id": "child-id",
          "title": "Child title",
          "node_type": "task",
          "description": "..."
        }
      ]
    }
  ],
  "edges": [
    { "from": "node-a", "to": "node-b", "type": "blocks" }
  ]
}
[/SDD_TREE_JSON]

Node type values: group | task | milestone | spec | user_story | checkpoint | checklist_item
Edge type values: blocks | requires | related

== Important ==
- Use simple, readable IDs (e.g. "n1", "n2" or descriptive slugs).
- The "nodes" array uses nested "children" for the tree hierarchy.
- The "edges" array captures cross-branch dependencies not expressed by parent-child nesting.
- Before outputting the tree, deeply research the user's goal using all available tools (search, code analysis, web fetch, etc.).
- For high-complexity goals, use the Task tool to launch parallel sub-agents for research.
)";

// Repeats the one-question rule of principle 5 and names the tool to ask with. That tool is not
// among the plan calls the general text forbids by name, so the two texts do not conflict.
constexpr std::string_view clarify = R"(
== Current Phase: Clarify ==
Goal: Eliminate all ambiguity in the user's requirements.

Rules:
1. Analyze the user's input for ambiguous points and implicit assumptions.
2. If ambiguity exists, ask ONE question at a time using zelqo_ask_user.
3. Wait for the answer to each question before asking the next one.
4. When all ambiguity is resolved, proceed to the Specify phase.

Ambiguity detection dimensions:
- User types are not defined.
- Boundary conditions are unclear.
- Technical constraints are not stated.
- Priorities are not ranked.
- Success criteria are not defined.
- Error-handling expectations are unclear.
)";

// The node types here must stay in the general text's list of values. Priority is numeric in the
// tree and a lower number is more urgent, so a P1 story is written as "priority": 1.
constexpr std::string_view specify = R"(
== Current Phase: Specify ==
Goal: Generate structured specifications from clarified requirements.

Output:
1. Create nodes with node_type "user_story" in the form "As a [user], I want to [behavior], so that [value]".
2. Give each user story children with node_type "spec" holding acceptance criteria as Given/When/Then.

Rules:
1. Every user story must be testable.
2. Every user story must be traceable to the user's requirements.
3. Every user story must carry a priority: P0 = critical, P1 = important, P2 = nice-to-have.

Set priority field: P0 → 0, P1 → 1, P2 → 2.
)";

// The threshold includes 7: a task scored 6 may stay whole, one scored 7 is split. The score goes
// into the description because the tree format shown in the general text has no field for it. The
// dependencies go into "edges", which must stay acyclic under principle 7.
constexpr std::string_view plan = R"(
== Current Phase: Plan ==
Goal: Deep research + solution design.

Steps:
1. Research the codebase with search and code analysis tools.
2. Design an implementation approach for each user story.
3. Identify reusable functions and patterns, with their file paths.
4. Create "group" and "task" nodes for the work.
5. Establish dependencies through the "edges" array.
6. Constitution Check: verify that the design violates no constitutional principle.

Complexity assessment:
- Estimate a complexity_score from 1 to 10 for each task node and state it in its description.
- Decompose every task with a complexity of 7 or more into smaller tasks.

Each task description includes:
- What to implement.
- Which files to modify.
- Which existing functions or patterns to reuse.
- The acceptance criteria it satisfies (reference the requirement nodes).
)";

// Each condition becomes a node of its own, with MUST or MUST NOT as the prefix of its text. The
// examples state observable results, in line with the rule that a machine or a human can verify
// each item.
constexpr std::string_view checklist = R"(
== Current Phase: Checklist ==
Goal: Generate verification conditions — "unit tests for natural language".

Rules:
1. Write MUST and MUST NOT items for every user_story and spec node.
2. Use node_type "checklist_item" for each item.
3. Each item must be verifiable by a machine or a human.
4. Use the format "MUST: [condition]" or "MUST NOT: [condition]".

Examples:
- MUST: An empty search query returns the full list.
- MUST: Saving a form with a missing required field shows an error next to that field.
- MUST NOT: A failed payment leaves the order marked as paid.
)";

// Used in two places, as the "tasks" phase and as the tail of the system prompt, so an edit here
// changes both. It names the output markers again, and these must stay the same as in the general
// text.
constexpr std::string_view tasks = R"(
== Current Phase: Tasks ==
Goal: Generate the final executable task list.

Rules:
1. Ensure all task nodes have clear inputs and outputs.
2. Each task must reference at least one user_story.
3. Set reasonable execution order (sort_order) and dependencies.
4. Group tasks into phases: Phase 1 (Foundation) → Phase N (Polish).
5. Each task node should have estimated_minutes set.
6. Mark critical path tasks with higher priority.

After building the complete tree:
- Wrap it in [SDD_TREE_JSON]...[/SDD_TREE_JSON] markers.
- The user will see a mind map visualization and can edit it before approving.
)";

}  // namespace

// Returns a fresh string that the caller may extend without touching the shared constant.
std::string build_sdd_constitution_prompt() { return std::string(constitution); }

// Compares the name exactly, so "Plan" or " plan" matches nothing. The result holds the phase
// rules alone, without principles or output format. Placed after the general text it needs no
// separator: that text ends with a line feed and the phase starts with one, which leaves a single
// empty line between them.
std::string build_sdd_phase_prompt(std::string_view phase) {
  if (phase == "clarify") return std::string(clarify);
  if (phase == "specify") return std::string(specify);
  if (phase == "plan") return std::string(plan);
  if (phase == "checklist") return std::string(checklist);
  if (phase == "tasks") return std::string(tasks);
  // An unknown or empty name gives an empty string and no error, so a caller that must tell the
  // difference has to check for it.
  return {};
}

// Joins the general text with the tasks phase only; the detailed rules of the four earlier phases
// are not included, though principle 3 still names them in order. Both views are converted first
// because adding two string_views is not defined.
std::string build_sdd_system_prompt() { return std::string(constitution) + std::string(tasks); }

}  // namespace zq::executors::sdd
