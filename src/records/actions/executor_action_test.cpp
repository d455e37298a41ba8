/*
 * Checks the JSON form of action chains in both directions, the exact texts of refusals, appending
 * to a chain, the review prompt and the working-directory join. Most tests run a table of texts:
 * link() wraps an action's JSON as a chain link, parse() turns it into a value and to_json() turns
 * it back for a character-by-character comparison. Expected texts must therefore keep the written
 * key order and spell a request's absent optionals as null.
 */
#include "records/actions/executor_action.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

using utils::json::from_json;
using utils::json::to_json;

const std::string kProfile = R"({"executor":"CLAUDE_CODE","variant":"PLAN"})";
// Inside the raw string the backslashes belong to the JSON text, so the round trip also covers
// escaping of quotes and line breaks.
const std::string kInitial = R"({"type":"CodingAgentInitialRequest","prompt":"Fix \"it\"\n","executor_profile_id":)" +
                             kProfile + R"(,"working_dir":"api/v2"})";
const std::string kFollowUp =
    R"({"type":"CodingAgentFollowUpRequest","prompt":"More","session_id":"s-1",)"
    R"("reset_to_message_id":null,"executor_profile_id":{"executor":"CODEX"},"working_dir":null})";
// Python and ToolInstallScript differ from the struct's defaults, so a reader that left either
// field unset would fail the round trip.
const std::string kScript = R"({"type":"ScriptRequest","script":"#!/bin/sh\nmake","language":"Python",)"
                            R"("context":"ToolInstallScript","working_dir":null})";
const std::string kReview =
    R"({"type":"ReviewRequest","executor_profile_id":{"executor":"DROID"},"context":[)"
    R"({"repo_id":"11111111-2222-4333-8444-555555555555","repo_name":"api","base_commit":"4f2a9c1"}],)"
    R"("prompt":"Review","session_id":"s-2","working_dir":"backend"})";

// Nesting the calls builds longer chains from the inside out: link(a, link(b)) is a followed by b,
// whose next_action is null.
std::string link(const std::string& typ, const std::string& next = "null") {
  return R"({"typ":)" + typ + R"(,"next_action":)" + next + "}";
}

// Throwing turns a refused text into a failure of the running test that shows the parser's
// message. The result is moved out because copying an action would duplicate its whole chain.
ExecutorAction parse(const std::string& json) {
  auto action = from_json<ExecutorAction>(json);
  if (!action) throw std::invalid_argument(action.error().to_string());
  return std::move(*action);
}

TEST(ExecutorActionJson, ChainsOfEveryKindRoundTrip) {
  const std::string cases[] = {
      link(kInitial),
      link(kFollowUp),
      link(kScript),
      link(kReview),
      link(kScript, link(kInitial)),
      link(kInitial, link(kReview, link(kFollowUp, link(kScript)))),
  };
  for (const auto& json : cases) {
    const ExecutorAction action = parse(json);
    EXPECT_EQ(to_json(action), json);
    EXPECT_EQ(parse(to_json(action)), action);
    // The copy constructor rebuilds the links behind the first one, so the four-link case compares
    // successors as well as the head.
    const ExecutorAction copy = action;
    EXPECT_EQ(copy, action);
  }
  // The request is taken by value because the parsed action is a temporary that ends with this
  // statement. std::get throws if the text was read as another kind.
  const auto review = std::get<ReviewRequest>(parse(link(kReview)).typ);
  EXPECT_EQ(review.context->at(0).repo_name, "api");
  EXPECT_EQ(std::get<ScriptRequest>(parse(link(kScript)).typ).language, ScriptRequestLanguage::Python);
}

// Each case pairs an accepted text with the form it is written back in. In the first, `x` and
// `extra` disappear, `type` moves to the front and the missing next_action becomes an explicit
// null.
TEST(ExecutorActionJson, ReadsLenientlyWhereStoredChainsDiffer) {
  struct Case {
    std::string json, written;
  };
  const Case cases[] = {
      // "type" anywhere, unknown keys dropped, no "next_action" at all.
      {R"({"x":1,"typ":{"working_dir":null,"prompt":"p","executor_profile_id":{"executor":"AMP"},)"
       R"("type":"CodingAgentInitialRequest","extra":[]}})",
       link(R"({"type":"CodingAgentInitialRequest","prompt":"p","executor_profile_id":{"executor":"AMP"},)"
            R"("working_dir":null})")},
      // The older name of the profile key.
      {link(R"({"type":"CodingAgentFollowUpRequest","prompt":"p","session_id":"s","profile_variant_label":)"
            R"({"executor":"GEMINI"}})"),
       link(R"({"type":"CodingAgentFollowUpRequest","prompt":"p","session_id":"s","reset_to_message_id":null,)"
            R"("executor_profile_id":{"executor":"GEMINI"},"working_dir":null})")},
      // No "context" and no "working_dir".
      {link(R"({"type":"ReviewRequest","prompt":"r","executor_profile_id":{"executor":"CODEX"}})"),
       link(R"({"type":"ReviewRequest","executor_profile_id":{"executor":"CODEX"},"context":null,"prompt":"r",)"
            R"("session_id":null,"working_dir":null})")},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(parse(c.json)), c.written) << c.json;
}

// The expected text starts with the path to the offending value, or has no path when the outermost
// object is at fault. An unknown kind is reported at `typ.type`, but a missing one at `typ`, since
// there is no value to point to. The alias counts as the field it stands for, so giving both names
// is a duplicate of `executor_profile_id`.
TEST(ExecutorActionJson, RefusesWhatIsNoChain) {
  struct Case {
    std::string json, error;
  };
  const Case cases[] = {
      {R"({"next_action":null})", "missing field `typ`"},
      {link(R"({"type":"scriptRequest","script":"s","language":"Bash","context":"DevServer"})"),
       "typ.type: unknown variant `scriptRequest`, expected one of `CodingAgentInitialRequest`, "
       "`CodingAgentFollowUpRequest`, `ScriptRequest`, `ReviewRequest`"},
      {link(R"({"script":"s","language":"Bash","context":"DevServer"})"), "typ: missing field `type`"},
      {link(R"({"type":"ScriptRequest","type":"ScriptRequest","script":"s","language":"Bash","context":"DevServer"})"),
       "typ: duplicate field `type`"},
      {link(R"({"type":"ScriptRequest","script":"s","language":"bash","context":"DevServer"})"),
       "typ.language: unknown variant `bash`, expected `Bash` or `Python`"},
      {link(R"({"type":"ScriptRequest","script":"s","script":"t","language":"Bash","context":"DevServer"})"),
       "typ: duplicate field `script`"},
      {link(R"({"type":"CodingAgentInitialRequest","prompt":"p","executor_profile_id":{"executor":"AMP"},)"
            R"("profile_variant_label":{"executor":"AMP"}})"),
       "typ: duplicate field `executor_profile_id`"},
      {link(R"({"type":"CodingAgentFollowUpRequest","prompt":"p","executor_profile_id":{"executor":"AMP"}})"),
       "typ: missing field `session_id`"},
      {R"({"typ":)" + kScript + R"(,"typ":)" + kScript + "}", "duplicate field `typ`"},
      {link(kScript, link(R"({"type":"Nope"})")),
       "next_action.typ.type: unknown variant `Nope`, expected one of `CodingAgentInitialRequest`, "
       "`CodingAgentFollowUpRequest`, `ScriptRequest`, `ReviewRequest`"},
      {"[]", "invalid type: sequence, expected struct ExecutorAction"},
  };
  for (const auto& c : cases) {
    auto action = from_json<ExecutorAction>(c.json);
    // The assertion has to stop the test here, because error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(action) << c.json;
    EXPECT_EQ(action.error().to_string(), c.error) << c.json;
  }
}

// The cases cover a single link, a chain of three that grows to four, and an appended action that
// brings its own successor along.
TEST(ExecutorAction, AppendActionAttachesBehindTheLastLink) {
  const auto one = [](const std::string& typ) { return parse(link(typ)); };
  struct Case {
    ExecutorAction chain, appended;
    std::string want;
  };
  const Case cases[] = {
      {one(kScript), one(kInitial), link(kScript, link(kInitial))},
      {parse(link(kScript, link(kScript, link(kInitial)))), one(kFollowUp),
       link(kScript, link(kScript, link(kInitial, link(kFollowUp))))},
      {one(kInitial), parse(link(kReview, link(kScript))), link(kInitial, link(kReview, link(kScript)))},
  };
  // append_action takes its arguments by value, so these const cases are deep-copied and stay
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(to_json(ExecutorAction::append_action(c.chain, c.appended)), c.want);
}

TEST(ReviewPrompt, ListsEachRepositoryThenTheAdditionalPrompt) {
  // The repository id is random on each call, which is harmless as the prompt does not contain it.
  const auto repo = [](std::string name, std::string commit) {
    return RepoReviewContext{utils::Uuid::new_v4(), std::move(name), std::move(commit)};
  };
  const std::string head = "Please review the code changes.\n\n";
  const std::string api =
      "Repository: api\nReview all changes from base commit 4f2a9c1 to HEAD.\n"
      "Use `git diff 4f2a9c1..HEAD` to see the changes.\n\n";
  const std::string web =
      "Repository: web\nReview all changes from base commit 9e8d to HEAD.\n"
      "Use `git diff 9e8d..HEAD` to see the changes.\n\n";
  struct Case {
    std::optional<std::vector<RepoReviewContext>> context;
    std::optional<std::string> additional;
    std::string want;
  };
  // An absent list and an empty one both give the bare heading. The leading space and trailing
  // line break around "Focus on auth." must survive, since the additional text is appended
  // untrimmed.
  const Case cases[] = {
      {std::nullopt, std::nullopt, head},
      {std::vector<RepoReviewContext>{}, std::nullopt, head},
      {std::vector{repo("api", "4f2a9c1")}, " Focus on auth.\n", head + api + " Focus on auth.\n"},
      {std::vector{repo("api", "4f2a9c1"), repo("web", "9e8d")}, "Be brief", head + api + web + "Be brief"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_review_prompt(c.context, c.additional), c.want);
}

// Without a working directory the base comes back unchanged, and a relative one is appended to it,
// so "/ws" with "a/b" gives "/ws/a/b".
TEST(EffectiveDir, JoinsTheWorkingDirectory) {
  CodingAgentInitialRequest request{"p", {}, std::nullopt};
  EXPECT_EQ(request.effective_dir("/ws"), "/ws");
  request.working_dir = "a/b";
  EXPECT_EQ(request.effective_dir("/ws"), "/ws/a/b");
  // Other callers only locate a stored action; starting one refuses this.
  request.working_dir = "/elsewhere";
  EXPECT_EQ(request.effective_dir("/ws"), "/elsewhere");
}

}  // namespace
}  // namespace zq::executors
