/*
 * Tests how visualization guidance is put in front of an agent's prompt and taken off again. A
 * prompt's wording decides whether the diagram text, the mind map text, both or neither is
 * prepended, and a prompt that already holds a marker such as a mermaid block suppresses the
 * matching text. Stripping is checked as the reverse step, first on plain strings and then on
 * whole action chains, where agent requests change and script requests pass through.
 */
#include <gtest/gtest.h>

#include "services/attempts/container/container_service.h"

namespace zq::services::container {
namespace {

using executors::CodingAgentFollowUpRequest;
using executors::CodingAgentInitialRequest;
using executors::ExecutorAction;
using executors::ScriptContext;
using executors::ScriptRequest;

constexpr std::string_view kDiagramHead = "<system-reminder>\nDiagram-First Output Policy:";
constexpr std::string_view kMindMapHead = "<system-reminder>\nMind Map Output Policy:";

TEST(PromptGuidance, KeywordsAndMarkersDecideWhichGuidanceLeads) {
  struct GuidanceCase {
    std::string prompt;
    bool diagram;
    bool mind_map;
  };
  // Each row gives the prompt, then whether diagram and mind map guidance are expected. A marker
  // outranks a keyword: "architecture" asks for a diagram, yet the SequenceDiagram row expects
  // none. A mindmap fence holds back only the mind map text, so that row still gets the diagram
  // one.
  const GuidanceCase cases[] = {
      {"draw the flowchart", true, false},                  // the word alone is a keyword
      {"flowchart TD\n A-->B", false, false},               // with a blank it is a marker
      {"Show the GRAPH of modules", true, false},           // any letter case
      {"use Mermaid please", true, false},
      {"a SequenceDiagram of the login and its architecture", false, false},
      {"```mindmap\n- a``` and the architecture", true, false},
      {"请总结这个架构", true, true},
      {"Please summarize the notes", false, true},
      {"fix the bug", false, false},
      {"   \n", false, false},
  };
  for (const auto& c : cases) {
    const std::string out = inject_visualization_guidance(c.prompt);
    const bool changed = out != c.prompt;
    // The blank prompt is covered here too: it must come back unchanged, not trimmed.
    EXPECT_EQ(changed, c.diagram || c.mind_map) << c.prompt;
    EXPECT_TRUE(out.ends_with(c.prompt)) << c.prompt;
    EXPECT_EQ(out.find(kDiagramHead) != std::string::npos, c.diagram) << c.prompt;
    EXPECT_EQ(out.find(kMindMapHead) != std::string::npos, c.mind_map) << c.prompt;
    // When both texts apply, the diagram one has to come first.
    if (c.diagram) {
      EXPECT_TRUE(out.starts_with(kDiagramHead)) << c.prompt;
    }
  }
}

TEST(PromptGuidance, GuidanceTextsHaveTheirLengthsAndTwoLineFeedsBeforeThePrompt) {
  // Asks for a summary and for an architecture, so both texts are injected.
  const std::string both = inject_visualization_guidance("总结架构");
  const auto mind_map = both.find(kMindMapHead);
  ASSERT_NE(mind_map, std::string::npos);
  EXPECT_EQ(mind_map, 356u + 2u);
  // Sizes are in bytes. The four characters take 12 bytes in UTF-8, so the total is 356 + 2 + 526
  // + 2 + 12 = 898.
  EXPECT_EQ(both.size(), 356u + 2u + 526u + 2u + std::string("总结架构").size());
  EXPECT_EQ(both.substr(356, 2), "\n\n");
}

TEST(PromptGuidance, StrippingTakesEveryInjectedBlockAndTrims) {
  const std::string prompt = "Design the architecture and summarize it";
  EXPECT_EQ(ContainerService::strip_injected_context(inject_visualization_guidance(prompt)), prompt);
  EXPECT_EQ(ContainerService::strip_injected_context("  plain text \n"), "plain text");
  // The system-reminder block goes although it follows the user's text, and the blanks left around
  // "fix it" are trimmed after it.
  EXPECT_EQ(ContainerService::strip_injected_context(
                "<project-context>\nsrc/a.rs\n</project-context>\n\nfix it\n<system-reminder>mine</system-reminder>  "),
            "fix it");
}

TEST(PromptGuidance, ChainsAreInjectedAndStrippedLinkByLink) {
  const executors::ExecutorProfileId profile{executors::BaseCodingAgent::DROID, std::nullopt, std::nullopt,
                                             std::nullopt};
  ExecutorAction chain(CodingAgentInitialRequest{.prompt = "draw a diagram", .executor_profile_id = profile,
                                                 .working_dir = std::nullopt});
  chain = ExecutorAction::append_action(
      std::move(chain), ExecutorAction(CodingAgentFollowUpRequest{.prompt = "and a graph", .session_id = "s",
                                                                  .reset_to_message_id = std::nullopt,
                                                                  .executor_profile_id = profile,
                                                                  .working_dir = std::nullopt}));
  // The script's text contains a diagram word on purpose: only agent prompts may gain guidance, as
  // extra text would break a script.
  chain = ExecutorAction::append_action(std::move(chain), ExecutorAction(ScriptRequest{"diagram", executors::ScriptRequestLanguage::Bash, ScriptContext::SetupScript, std::nullopt}));

  const ExecutorAction injected = ContainerService::inject_visualization_guidance_to_action(chain);
  EXPECT_TRUE(std::get<CodingAgentInitialRequest>(injected.typ).prompt.starts_with(kDiagramHead));
  EXPECT_TRUE(std::get<CodingAgentFollowUpRequest>(injected.next_action->typ).prompt.starts_with(kDiagramHead));
  EXPECT_EQ(std::get<ScriptRequest>(injected.next_action->next_action->typ).script, "diagram");

  // The given words replace the prompt of the first link only; the follow-up is stripped back to
  // its own text.
  const ExecutorAction shown = ContainerService::strip_injected_context_from_action(injected, "my own words");
  EXPECT_EQ(std::get<CodingAgentInitialRequest>(shown.typ).prompt, "my own words");
  EXPECT_EQ(std::get<CodingAgentFollowUpRequest>(shown.next_action->typ).prompt, "and a graph");
  // Without replacement words, stripping must undo the injection exactly, links and scripts
  // included.
  EXPECT_EQ(ContainerService::strip_injected_context_from_action(injected, std::nullopt), chain);
}

}  // namespace
}  // namespace zq::services::container
