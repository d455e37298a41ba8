/*
 * Pins the prompt texts of spec-driven planning mode, so that a changed word, bullet or blank line
 * in them is noticed. The constitution and the "tasks" text are compared in full, since together
 * they make up the system prompt. The other four phases are checked by their opening, a few key
 * lines and, where one is given, the last line. Expected texts are built from lists of lines, and
 * the "tasks" text is kept at file scope. A deliberate rewording of a fully compared text has to
 * be repeated here.
 */
#include "executors/sdd/prompt.h"

#include <gtest/gtest.h>

#include <vector>

namespace zq::executors::sdd {
namespace {

// Ends each item with a newline, the last one included: {"", "a"} becomes "\na\n", so an empty
// item stands for an empty line. The parentheses make the append to `out` happen first; it returns
// `out`, and the newline then goes onto the same string.
std::string lines(const std::vector<std::string_view>& items) {
  std::string out;
  for (auto line : items) (out += line) += '\n';
  return out;
}

// The empty first item makes the text begin with a newline. The constitution already ends with
// one, so joining the two leaves exactly one empty line before the phase heading.
const std::string tasks_text = lines({
    "",
    "== Current Phase: Tasks ==",
    "Goal: Generate the final executable task list.",
    "",
    "Rules:",
    "1. Ensure all task nodes have clear inputs and outputs.",
    "2. Each task must reference at least one user_story.",
    "3. Set reasonable execution order (sort_order) and dependencies.",
    "4. Group tasks into phases: Phase 1 (Foundation) \u2192 Phase N (Polish).",
    "5. Each task node should have estimated_minutes set.",
    "6. Mark critical path tasks with higher priority.",
    "",
    "After building the complete tree:",
    "- Wrap it in [SDD_TREE_JSON]...[/SDD_TREE_JSON] markers.",
    "- The user will see a mind map visualization and can edit it before approving.",
});

TEST(SddPrompt, ConstitutionLineByLine) {
  // Each comma ends a line of the expected text. Principle 3 and the "Before outputting the tree"
  // bullet are each written as two adjacent literals without a comma, which the compiler joins
  // into one line; a comma between the halves would add a line break and fail the comparison.
  const std::string want = lines({
      "You are now in SDD (Specification-Driven Development) planning mode.",
      "",
      "== Constitutional Principles ==",
      "1. Specifications are the source of truth, not code.",
      "2. Every decision must be traceable to a user story.",
      "3. Do not skip phases \u2014 progress sequentially through clarify \u2192 specify \u2192 plan \u2192 "
      "checklist \u2192 tasks.",
      "4. Constitution Check: after completing each phase, verify no constitutional principle is violated.",
      "5. Ask only one clarification question at a time; wait for the answer before continuing.",
      "6. Each task node must be small enough for a single AI worker to complete independently.",
      "7. The dependency graph must be acyclic.",
      "",
      "== Output Format ==",
      "Do NOT call zelqo_create_plan, zelqo_add_plan_node, zelqo_add_plan_edge, or any plan-related MCP tools.",
      "Instead, produce a complete SDD tree as a pure JSON structure in your final output.",
      "Wrap the JSON between [SDD_TREE_JSON] and [/SDD_TREE_JSON] markers:",
      "",
      "[SDD_TREE_JSON]",
      "{",
      "  \"title\": \"Plan title\",",
      "  \"description\": \"Plan description\",",
      "  \"constitution\": [\"Principle 1\", \"Principle 2\"],",
      "  \"nodes\": [",
      "    {",
      "      \"id\": \"unique-id\",",
      "      \"parent_id\": null,",
      "      \"title\": \"Node title\",",
      "      \"description\": \"Detailed description\",",
      "      \"node_type\": \"group\",",
      "      \"priority\": 0,",
      "      \"sort_order\": 0,",
      "      \"estimated_minutes\": null,",
      "      \"sdd_phase\": \"plan\",",
      "      \"children\": [",
      "        {",
      "          \"id\": \"child-id\",",
      "          \"title\": \"Child title\",",
      "          \"node_type\": \"task\",",
      "          \"description\": \"...\"",
      "        }",
      "      ]",
      "    }",
      "  ],",
      "  \"edges\": [",
      "    { \"from\": \"node-a\", \"to\": \"node-b\", \"type\": \"blocks\" }",
      "  ]",
      "}",
      "[/SDD_TREE_JSON]",
      "",
      "Node type values: group | task | milestone | spec | user_story | checkpoint | checklist_item",
      "Edge type values: blocks | requires | related",
      "",
      "== Important ==",
      "- Use simple, readable IDs (e.g. \"n1\", \"n2\" or descriptive slugs).",
      "- The \"nodes\" array uses nested \"children\" for the tree hierarchy.",
      "- The \"edges\" array captures cross-branch dependencies not expressed by parent-child nesting.",
      "- Before outputting the tree, deeply research the user's goal using all available tools (search, code "
      "analysis, web fetch, etc.).",
      "- For high-complexity goals, use the Task tool to launch parallel sub-agents for research.",
  });
  EXPECT_EQ(build_sdd_constitution_prompt(), want);
}

TEST(SddPrompt, SystemPromptIsTheConstitutionThenTheTasksPhase) {
  EXPECT_EQ(build_sdd_phase_prompt("tasks"), tasks_text);
  const std::string system = build_sdd_system_prompt();
  // The constitution on the right comes from the function under test, so this proves the order and
  // the join, not the wording.
  EXPECT_EQ(system, build_sdd_constitution_prompt() + tasks_text);
  // These literal checks do not depend on the constitution function: an empty constitution would
  // still satisfy the equality above but fails here. The last one looks for the end of principle
  // 7, in the middle of the constitution.
  EXPECT_TRUE(system.starts_with("You are now in SDD (Specification-Driven Development) planning mode.\n"));
  EXPECT_TRUE(system.ends_with("can edit it before approving.\n"));
  EXPECT_NE(system.find("acyclic.\n"), std::string::npos);
}

TEST(SddPrompt, PhaseTextsByExactName) {
  struct Case {
    std::string_view phase;
    std::vector<std::string_view> key_lines;  // the first two follow the leading empty line
    // Empty when the case does not pin the end of the text; the loop then skips that check.
    std::string_view last_line;
  };
  const Case cases[] = {
      {"clarify",
       {"== Current Phase: Clarify ==", "Goal: Eliminate all ambiguity in the user's requirements.",
        "2. If ambiguity exists, ask ONE question at a time using zelqo_ask_user.",
        "Ambiguity detection dimensions:"},
       ""},
      {"specify",
       {"== Current Phase: Specify ==", "Goal: Generate structured specifications from clarified requirements."},
       "Set priority field: P0 \u2192 0, P1 \u2192 1, P2 \u2192 2."},
      {"plan", {"== Current Phase: Plan ==", "Goal: Deep research + solution design.", "Complexity assessment:"}, ""},
      {"checklist",
       {"== Current Phase: Checklist ==",
        "Goal: Generate verification conditions \u2014 \"unit tests for natural language\"."},
       ""},
  };
  for (const auto& c : cases) {
    const std::string text = build_sdd_phase_prompt(c.phase);
    // The heading and the goal stand on consecutive lines, with one empty line before and one
    // after. Indexing is unchecked, so a case needs at least two key lines.
    const std::string head = lines({"", c.key_lines[0], c.key_lines[1], ""});
    EXPECT_TRUE(text.starts_with(head)) << c.phase;
    EXPECT_TRUE(text.ends_with("\n")) << c.phase;
    // Three newlines in a row would mean two empty lines together; sections are separated by one
    // at most.
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << c.phase;
    // The newline on either side demands a whole line, so a key line that is merely part of a
    // longer one does not count. The heading can match too, because the text starts with an empty
    // line.
    for (auto line : c.key_lines)
      EXPECT_NE(text.find("\n" + std::string(line) + "\n"), std::string::npos) << c.phase << ": " << line;
    if (!c.last_line.empty()) {
      EXPECT_TRUE(text.ends_with("\n" + std::string(c.last_line) + "\n")) << c.phase;
    }
  }
  // Near misses in case and a trailing blank show that names are neither folded nor trimmed. The
  // empty name and an unknown one give the empty text as well, not a default phase.
  for (std::string_view other : {"Tasks", "TASKS", "tasks ", "", "implement"})
    EXPECT_EQ(build_sdd_phase_prompt(other), "") << other;
}

}  // namespace
}  // namespace zq::executors::sdd
