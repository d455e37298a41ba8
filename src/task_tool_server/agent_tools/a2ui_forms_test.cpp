/*
 * Compares both forms with their full JSON text, so a change of wording, key order or component
 * order fails here. Each surface is an array of two messages, and the cases build one with plain
 * arguments, dump it and match it; no server or API takes part. The choice form and the token form
 * are matched whole. The rules for picking the input field are checked on that one component,
 * taken from the list by position, so moving a component means changing the indices too.
 */
#include "task_tool_server/agent_tools/a2ui_forms.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zq::task_tool_server {
namespace {

using Json = nlohmann::ordered_json;

std::string a2ui_text_of(const utils::json::Value& surface) { return surface.get().dump(-1, ' ', false); }

// The opening both forms share. It stops inside the components array, so each expected text has to
// end with "]}}]" to close the array, the two objects of surfaceUpdate and the list of messages.
constexpr std::string_view kHead = R"([{"beginRendering":{"surfaceId":"@default","root":"root"}},)"
                                   R"({"surfaceUpdate":{"surfaceId":"@default","components":[)";

// A choice field takes no placeholder: "ignored" is passed in and appears nowhere in the text.
// Each option is both label and value, so picking "Yes" stores "Yes". The field writes to /answer
// and the button's context reads the same path; if the two paths differed, the button would not
// send what the user picked.
TEST(A2uiForms, AskUserFormAsText) {
  EXPECT_EQ(a2ui_text_of(build_ask_user_form("Ship it?", "choice", std::vector<std::string>{"Yes", "No"},
                                             std::string("ignored"), "ap-1")),
            std::string(kHead) +
                R"({"id":"root","component":{"Card":{"children":{"explicitList":["questionText","inputField","submitBtn"]}}}},)"
                R"({"id":"questionText","component":{"Text":{"text":{"literalString":"Ship it?"},"usageHint":"h3"}}},)"
                R"({"id":"inputField","component":{"MultipleChoice":{"label":{"literalString":"Select an option:"},)"
                R"("selections":{"path":"/answer"},"options":[{"label":{"literalString":"Yes"},"value":"Yes"},)"
                R"({"label":{"literalString":"No"},"value":"No"}],"maxAllowedSelections":1}}},)"
                R"({"id":"submitBtn","component":{"Button":{"child":"submitBtnText","action":{"name":"question:submit",)"
                R"("context":[{"key":"approvalId","value":{"literalString":"ap-1"}},)"
                R"({"key":"answer","value":{"path":"/answer"}}]},"primary":true}}},)"
                R"({"id":"submitBtnText","component":{"Text":{"text":{"literalString":"Submit"},"usageHint":"body"}}}]}}])");
}

TEST(A2uiForms, TheInputFieldFollowsTheInputType) {
  // Missing options give an empty array, not a missing or null key.
  const std::string choice_without_options =
      R"({"id":"inputField","component":{"MultipleChoice":{"label":{"literalString":"Select an option:"},)"
      R"("selections":{"path":"/answer"},"options":[],"maxAllowedSelections":1}}})";
  // The placeholder is pasted into the JSON as it is, so a case must not use text that needs
  // escaping.
  const auto text_field = [](std::string_view placeholder) {
    return R"({"id":"inputField","component":{"TextField":{"text":{"path":"/answer"},"placeholder":")" +
           std::string(placeholder) + R"(","multiline":false}}})";
  };
  struct Case {
    const char* input_type;
    std::optional<std::vector<std::string>> options;
    std::optional<std::string> placeholder;
    std::string field;
  };
  // The first row shows that a text field disregards options and gets a default placeholder. The
  // second shows that an empty placeholder counts as given and stays empty. "Text", "TEXT" and ""
  // all end as a choice, because the comparison with "text" is exact.
  const Case cases[] = {
      {"text", std::vector<std::string>{"a"}, std::nullopt, text_field("Type your answer here...")},
      {"text", std::nullopt, std::string(""), text_field("")},
      {"text", std::nullopt, std::string("Your name"), text_field("Your name")},
      {"Text", std::nullopt, std::string("p"), choice_without_options},
      {"TEXT", std::nullopt, std::nullopt, choice_without_options},
      {"", std::nullopt, std::nullopt, choice_without_options},
      {"choice", std::nullopt, std::string("p"), choice_without_options},
  };
  for (const auto& c : cases) {
    // Held by value, since the form itself is a temporary and the references taken below must
    // outlive this statement.
    const Json surface = build_ask_user_form("Q", c.input_type, c.options, c.placeholder, "unknown").get();
    const Json& components = surface[1]["surfaceUpdate"]["components"];
    // An ASSERT, because the next lines index elements 2 and 3. The five are the card, the
    // question, the input field, the button and the button's text.
    ASSERT_EQ(components.size(), 5u) << c.input_type;
    EXPECT_EQ(components[2].dump(-1, ' ', false), c.field) << c.input_type;
    EXPECT_EQ(components[3]["component"]["Button"]["action"]["context"][0]["value"]["literalString"], "unknown");
  }
}

// The skill id lands in three places: the description, the skillId entry and the display name,
// where " Token" follows it. Quotes in the id test that each of them is escaped.
TEST(A2uiForms, TokenFormAsTextWithAnEscapedSkillId) {
  const std::string id = R"(mcp-"gïthub")";
  const std::string escaped = R"(mcp-\"gïthub\")";
  EXPECT_EQ(a2ui_text_of(build_token_form(id)),
            std::string(kHead) +
                R"({"id":"root","component":{"Card":{"children":{"explicitList":["heading","desc","tokenField","saveBtn"]}}}},)"
                R"({"id":"heading","component":{"Text":{"text":{"literalString":"Credential Required"},"usageHint":"h3"}}},)"
                R"({"id":"desc","component":{"Text":{"text":{"literalString":"Skill ')" + escaped +
                R"(' has been created. Please enter your Token / PAT below to activate it."},"usageHint":"body"}}},)"
                R"({"id":"tokenField","component":{"TextField":{"text":{"path":"/token"},)"
                R"("placeholder":"Paste your Token / PAT here","multiline":false}}},)"
                R"({"id":"saveBtn","component":{"Button":{"child":"saveBtnText","action":{"name":"skill:saveToken",)"
                R"("context":[{"key":"skillId","value":{"literalString":")" + escaped + R"("}},)"
                R"({"key":"accountId","value":{"literalString":"default"}},)"
                R"({"key":"token","value":{"path":"/token"}},)"
                R"({"key":"displayName","value":{"literalString":")" + escaped + R"( Token"}}]},"primary":true}}},)"
                R"({"id":"saveBtnText","component":{"Text":{"text":{"literalString":"Save Token"},"usageHint":"body"}}}]}}])");
  // Two builds from one id are equal, so nothing in the form may vary per call, such as a counter
  // or a generated id.
  EXPECT_EQ(build_token_form(id), build_token_form(id));
}

}  // namespace
}  // namespace zq::task_tool_server
