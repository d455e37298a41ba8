#include "task_tool_server/agent_tools/a2ui_forms.h"

#include <nlohmann/json.hpp>

namespace zq::task_tool_server {

namespace {

using Json = nlohmann::ordered_json;

Json a2ui_literal(std::string_view text) { return Json{{"literalString", std::string(text)}}; }
Json a2ui_binding(std::string_view path) { return Json{{"path", std::string(path)}}; }

Json a2ui_component(std::string_view id, std::string_view kind, Json properties) {
  return Json{{"id", std::string(id)}, {"component", Json{{std::string(kind), std::move(properties)}}}};
}

Json a2ui_text(std::string_view id, std::string_view text, std::string_view hint) {
  return a2ui_component(id, "Text", Json{{"text", a2ui_literal(text)}, {"usageHint", std::string(hint)}});
}

Json a2ui_card(std::initializer_list<std::string_view> children) {
  auto list = Json::array();
  for (auto child : children) list.push_back(std::string(child));
  return a2ui_component("root", "Card", Json{{"children", Json{{"explicitList", std::move(list)}}}});
}

Json a2ui_text_field(std::string_view id, std::string_view bound_path, std::string_view placeholder) {
  return a2ui_component(id, "TextField",
                        Json{{"text", a2ui_binding(bound_path)},
                             {"placeholder", std::string(placeholder)},
                             {"multiline", false}});
}

// Context entries are {key, value} pairs of a literal or a binding.
Json a2ui_button(std::string_view id, std::string_view caption_id, std::string_view action, Json context) {
  return a2ui_component(id, "Button",
                        Json{{"child", std::string(caption_id)},
                             {"action", Json{{"name", std::string(action)}, {"context", std::move(context)}}},
                             {"primary", true}});
}

Json a2ui_context_entry(std::string_view key, Json value) {
  return Json{{"key", std::string(key)}, {"value", std::move(value)}};
}

utils::json::Value a2ui_surface(Json components) {
  return utils::json::Value(Json::array(
      {Json{{"beginRendering", Json{{"surfaceId", "@default"}, {"root", "root"}}}},
       Json{{"surfaceUpdate", Json{{"surfaceId", "@default"}, {"components", std::move(components)}}}}}));
}

}  // namespace

utils::json::Value build_ask_user_form(std::string_view question, std::string_view input_type,
                                       const std::optional<std::vector<std::string>>& options,
                                       const std::optional<std::string>& placeholder, std::string_view approval_id) {
  Json input;
  if (input_type == "text") {
    input = a2ui_text_field("inputField", "/answer", placeholder ? *placeholder : "Type your answer here...");
  } else {
    auto choices = Json::array();
    if (options)
      for (const auto& option : *options) choices.push_back(Json{{"label", a2ui_literal(option)}, {"value", option}});
    input = a2ui_component("inputField", "MultipleChoice",
                           Json{{"label", a2ui_literal("Select an option:")},
                                {"selections", a2ui_binding("/answer")},
                                {"options", std::move(choices)},
                                {"maxAllowedSelections", 1}});
  }
  return a2ui_surface(Json::array(
      {a2ui_card({"questionText", "inputField", "submitBtn"}), a2ui_text("questionText", question, "h3"),
       std::move(input),
       a2ui_button("submitBtn", "submitBtnText", "question:submit",
                   Json::array({a2ui_context_entry("approvalId", a2ui_literal(approval_id)),
                                a2ui_context_entry("answer", a2ui_binding("/answer"))})),
       a2ui_text("submitBtnText", "Submit", "body")}));
}

utils::json::Value build_token_form(std::string_view skill_id) {
  const std::string id(skill_id);
  return a2ui_surface(Json::array(
      {a2ui_card({"heading", "desc", "tokenField", "saveBtn"}), a2ui_text("heading", "Credential Required", "h3"),
       a2ui_text("desc", "Skill '" + id + "' has been created. Please enter your Token / PAT below to activate it.",
                 "body"),
       a2ui_text_field("tokenField", "/token", "Paste your Token / PAT here"),
       a2ui_button("saveBtn", "saveBtnText", "skill:saveToken",
                   Json::array({a2ui_context_entry("skillId", a2ui_literal(id)),
                                a2ui_context_entry("accountId", a2ui_literal("default")),
                                a2ui_context_entry("token", a2ui_binding("/token")),
                                a2ui_context_entry("displayName", a2ui_literal(id + " Token"))})),
       a2ui_text("saveBtnText", "Save Token", "body")}));
}

}  // namespace zq::task_tool_server
