// The payload records read through the scratch payload and written back as
// they are stored: defaults filled in, unknown keys gone, refusals naming the key.
#include "db/models/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::db::models {
namespace {

using utils::json::from_json;
using utils::json::to_json;

// Both texts are raw JSON: `data` goes into the input unquoted, and `expected` is compared
// character by character, so its key order and spacing count.
struct Case {
  const char* kind;
  std::string data;
  // The data as written back, or, after "!", a text the refusal holds.
  std::string expected;
};

// `data` read as the payload of `kind` and written back.
void check(const Case& c) {
  // Kind WORKSPACE_NOTES with data {} gives {"type":"WORKSPACE_NOTES","data":{}}. Nothing is
  // escaped here, so a case must supply valid JSON itself.
  const std::string input = std::string(R"({"type":")") + c.kind + R"(","data":)" + c.data + "}";
  auto payload = from_json<ScratchPayload>(input);
  // No JSON value starts with "!", so the mark cannot be confused with an expected output. The
  // text after it needs to occur somewhere in the message, not to equal it: "!data.title" asks for
  // the path data.title.
  if (c.expected.starts_with('!')) {
    // A failed ASSERT leaves this function, not the test that called it, so the remaining cases of
    // the table still run.
    ASSERT_FALSE(payload) << input << " was read";
    EXPECT_NE(payload.error().to_string().find(c.expected.substr(1)), std::string::npos)
        << input << ": " << payload.error().to_string();
    return;
  }
  ASSERT_TRUE(payload) << input << ": " << payload.error().to_string();
  EXPECT_EQ(to_json(*payload), std::string(R"({"type":")") + c.kind + R"(","data":)" + c.expected + "}") << input;
}

// Serves as input and as expected output alike: a profile's absent parts are left out when
// written, whereas the payload records write theirs as null.
constexpr const char* kProfile = R"({"executor":"CLAUDE_CODE"})";

TEST(ScratchPayloads, DraftFollowUp) {
  // A std::string, because two character pointers cannot be joined with +.
  const std::string p = kProfile;
  // Output order is message, executor_profile_id, image_ids, whatever order came in. Absent and
  // null image_ids both end as null, while [] stays []. The profile spelling
  // {"profile":"claude-code"} is accepted and written as {"executor":"CLAUDE_CODE"}. A repeated
  // key is refused even when both values agree, and with two fields missing the message names
  // `message`, the first one declared. Indexes in the paths start at 0, so image_ids[1] is the
  // null in ["a",null].
  const Case cases[] = {
      {"DRAFT_FOLLOW_UP", R"({"message":"m","executor_profile_id":)" + p + "}",
       R"({"message":"m","executor_profile_id":)" + p + R"(,"image_ids":null})"},
      {"DRAFT_FOLLOW_UP", R"({"image_ids":[],"executor_profile_id":)" + p + R"(,"message":""})",
       R"({"message":"","executor_profile_id":)" + p + R"(,"image_ids":[]})"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m","image_ids":null,"x":{"y":[1]},"executor_profile_id":)" + p + "}",
       R"({"message":"m","executor_profile_id":)" + p + R"(,"image_ids":null})"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m","executor_profile_id":{"profile":"claude-code","mode":"PLAN"}})",
       R"({"message":"m","executor_profile_id":{"executor":"CLAUDE_CODE","mode":"PLAN"},"image_ids":null})"},
      {"DRAFT_FOLLOW_UP", R"({"image_ids":["b","a"]})", "!missing field `message`"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m"})", "!missing field `executor_profile_id`"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m","message":"m","executor_profile_id":)" + p + "}",
       "!duplicate field `message`"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m","executor_profile_id":{"executor":"nobody"}})", "!unknown executor"},
      {"DRAFT_FOLLOW_UP", R"({"message":"m","image_ids":["a",null],"executor_profile_id":)" + p + "}",
       "!data.image_ids[1]"},
      {"DRAFT_FOLLOW_UP", R"({"message":null,"executor_profile_id":)" + p + "}", "!data.message"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScratchPayloads, DraftWorkspace) {
  // The form in which identifiers are written back: lower case with hyphens. The long case below
  // sends this same identifier with a urn:uuid: prefix, in braces and without hyphens, all in
  // upper case, and expects this text three times.
  const std::string repo = "3f2a9c1e-0000-4000-8000-00000000000a";
  // What follows the message when nothing else is set. It has the closing brace but no opening
  // one, because the cases put {"message":...} in front.
  const std::string empty = R"("project_id":null,"repos":[],"selected_profile":null,"linked_issue":null})";
  // Left without braces so that a case can add an unknown key after it in the input and close it
  // directly in the expected text.
  const std::string issue = R"("issue_id":"i","simple_id":"S-1","title":"t","remote_project_id":"r")";
  // Absent `repos` becomes [], but null is refused: the key may be left out, yet its value must be
  // a list. A nested record has its own required keys, so {} as a repo or as the linked issue
  // fails on the first of them. In the list of two repos the first is valid, and the path
  // repos[1].repo_id points at "r1", which is no UUID.
  const Case cases[] = {
      {"DRAFT_WORKSPACE", R"({"message":""})", R"({"message":"",)" + empty},
      {"DRAFT_WORKSPACE", R"({"message":"m","repos":[],"linked_issue":null,"selected_profile":null})",
       R"({"message":"m",)" + empty},
      {"DRAFT_WORKSPACE", R"({"message":"m","repos":null})", "!data.repos"},
      {"DRAFT_WORKSPACE", R"({"repos":[]})", "!missing field `message`"},
      {"DRAFT_WORKSPACE", R"({"message":"m","repos":[{"repo_id":")" + repo + R"(","target_branch":"b"},{"repo_id":"r1","target_branch":"b"}]})",
       "!data.repos[1].repo_id"},
      {"DRAFT_WORKSPACE", R"({"message":"m","project_id":"not-a-uuid"})", "!data.project_id"},
      {"DRAFT_WORKSPACE",
       R"({"message":"m","project_id":"urn:uuid:3F2A9C1E-0000-4000-8000-00000000000A","selected_profile":{"executor":"CODEX","variant":"HIGH","x":1},"repos":[{"target_branch":"main","repo_id":"{3F2A9C1E-0000-4000-8000-00000000000A}","x":1},{"repo_id":"3F2A9C1E00004000800000000000000A","target_branch":"dev"}]})",
       R"({"message":"m","project_id":")" + repo + R"(","repos":[{"repo_id":")" + repo +
           R"(","target_branch":"main"},{"repo_id":")" + repo +
           R"(","target_branch":"dev"}],"selected_profile":{"executor":"CODEX","variant":"HIGH"},"linked_issue":null})"},
      {"DRAFT_WORKSPACE", R"({"message":"m","repos":[{}]})", "!missing field `repo_id`"},
      {"DRAFT_WORKSPACE", R"({"message":"m","repos":[{"repo_id":")" + repo + R"("}]})",
       "!missing field `target_branch`"},
      {"DRAFT_WORKSPACE", R"({"message":"m","linked_issue":{}})", "!missing field `issue_id`"},
      {"DRAFT_WORKSPACE", R"({"message":"m","linked_issue":{"issue_id":"i","simple_id":"S-1","remote_project_id":"r"}})",
       "!missing field `title`"},
      {"DRAFT_WORKSPACE", R"({"message":"m","linked_issue":{)" + issue + R"(,"x":[]}})",
       R"({"message":"m","project_id":null,"repos":[],"selected_profile":null,"linked_issue":{)" + issue + "}}"},
      {"DRAFT_WORKSPACE", R"({"message":"m","linked_issue":"i"})", "!DraftWorkspaceLinkedIssue"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScratchPayloads, DraftIssue) {
  // With just the two required keys, the title becomes "", the lists [] and the flag false; null
  // for one of these is refused, while the optional texts accept it. Values are not judged or
  // tidied: the assignee "a" given twice stays twice, "urgent!" passes as a priority, and an empty
  // parent_issue_id stays "" instead of turning into null. When the data is no object at all, the
  // refusal names the record, not a field.
  const Case cases[] = {
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p"})",
       R"({"title":"","description":null,"status_id":"s","priority":null,"assignee_ids":[],"tag_ids":[],)"
       R"("create_draft_workspace":false,"project_id":"p","parent_issue_id":null})"},
      {"DRAFT_ISSUE",
       R"({"parent_issue_id":"","project_id":"","tag_ids":["t"],"assignee_ids":["a","a"],"priority":"urgent!","description":null,"create_draft_workspace":true,"status_id":"","title":"T","x":{"deep":[1]}})",
       R"({"title":"T","description":null,"status_id":"","priority":"urgent!","assignee_ids":["a","a"],"tag_ids":["t"],)"
       R"("create_draft_workspace":true,"project_id":"","parent_issue_id":""})"},
      {"DRAFT_ISSUE", R"({"status_id":"s"})", "!missing field `project_id`"},
      {"DRAFT_ISSUE", R"({"title":"t"})", "!missing field `status_id`"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","title":null})", "!data.title"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","assignee_ids":null})", "!data.assignee_ids"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","tag_ids":[1]})", "!data.tag_ids[0]"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","assignee_ids":[null]})", "!data.assignee_ids[0]"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","create_draft_workspace":null})",
       "!data.create_draft_workspace"},
      {"DRAFT_ISSUE", R"({"status_id":"s","project_id":"p","create_draft_workspace":"yes"})",
       "!data.create_draft_workspace"},
      {"DRAFT_ISSUE", R"({"status_id":"s","status_id":"s","project_id":"p"})", "!duplicate field `status_id`"},
      {"DRAFT_ISSUE", "null", "!DraftIssueData"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScratchPayloads, PreviewSettingsAndWorkspaceNotes) {
  // The width is pasted in as JSON source, so "null" gives a null and "\"5\"" gives a string.
  const auto sizes = [](const char* width) {
    return std::string(R"({"url":"","responsive_width":)") + width + "}";
  };
  // The full record expected for the same width, with the two keys that `sizes` leaves out written
  // as null.
  const auto written = [](const char* width) {
    return std::string(R"({"url":"","screen_size":null,"responsive_width":)") + width + R"(,"responsive_height":null})";
  };
  // The width is a signed 32-bit integer: -2147483648 and 2147483647 are read, one step beyond
  // either is refused. 1.0 and 1e3 are refused too, although their values are whole, because they
  // are spelled as floating-point numbers. Negative and zero widths pass, since no range is
  // imposed on the meaning. For the notes, {} fails on the missing key, while a bare string or
  // number fails on the record as a whole.
  const Case cases[] = {
      {"PREVIEW_SETTINGS", R"({"url":"http://localhost:3000"})",
       R"({"url":"http://localhost:3000","screen_size":null,"responsive_width":null,"responsive_height":null})"},
      {"PREVIEW_SETTINGS", R"({"screen_size":"mobile","responsive_width":10,"responsive_height":20})",
       "!missing field `url`"},
      {"PREVIEW_SETTINGS", sizes("-1"), written("-1")},
      {"PREVIEW_SETTINGS", sizes("0"), written("0")},
      {"PREVIEW_SETTINGS", sizes("null"), written("null")},
      {"PREVIEW_SETTINGS", sizes("-2147483648"), written("-2147483648")},
      {"PREVIEW_SETTINGS", sizes("2147483647"), written("2147483647")},
      {"PREVIEW_SETTINGS", sizes("1.5"), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", sizes("1.0"), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", sizes("1e3"), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", sizes("2147483648"), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", sizes("-2147483649"), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", sizes("\"5\""), "!data.responsive_width"},
      {"PREVIEW_SETTINGS", R"({"url":"u","screen_size":"a","screen_size":"a"})", "!duplicate field `screen_size`"},
      {"WORKSPACE_NOTES", R"({"content":""})", R"({"content":""})"},
      {"WORKSPACE_NOTES", R"({"content":"n","x":{}})", R"({"content":"n"})"},
      {"WORKSPACE_NOTES", "{}", "!missing field `content`"},
      {"WORKSPACE_NOTES", R"("notes")", "!WorkspaceNotesData"},
      {"WORKSPACE_NOTES", "7", "!WorkspaceNotesData"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScratchPayloads, UiPreferences) {
  const std::string empty_tail =
      R"("collapsed_paths":{},"file_search_repo_id":null,"is_left_sidebar_visible":null,"is_right_sidebar_visible":null,)"
      R"("is_terminal_visible":null,"workspace_panel_states":{}})";
  // The record with nothing set, in written order: maps as {} and the other fields as null.
  const std::string empty =
      R"({"repo_actions":{},"expanded":{},"context_bar_position":null,"pane_sizes":{},)" + empty_tail;
  // Builds the expected text for one changed field: the `empty` record with the value of `key`
  // swapped for `value`. Works on the top-level keys, whose values in `empty` are {} or null.
  const auto only = [&](const std::string& key, const std::string& value) {
    std::string out = empty;
    // The quotes and the colon make the match a whole key, not a piece of a longer one.
    const auto at = out.find("\"" + key + "\":");
    const auto start = out.find(':', at) + 1;  // an empty map or null in `empty`
    // An empty map is two characters long. Searching for "," or "}" there would stop at the map's
    // own closing brace and leave it behind, so the search is used for null alone, where it finds
    // the end of the value.
    const auto end = out[start] == '{' ? start + 2 : out.find_first_of(",}", start);
    // The replaced span starts at the key, so the key is written again: "is_terminal_visible":null
    // becomes "is_terminal_visible":true.
    return out.replace(at, end - at, "\"" + key + "\":" + value);
  };
  // Repeats are treated differently by level: a field of the record given twice is refused, but a
  // key inside a map keeps its later value whole, so the second "w" replaces the first.
  // is_left_main_panel_visible must be sent although the member has a default, because the panel
  // record does not list it as optional. Pane sizes come back untouched: the inner object keeps z
  // before a, and 18446744073709551615, the largest unsigned 64-bit value, loses no digit, as it
  // would in a double.
  const Case cases[] = {
      {"UI_PREFERENCES", "{}", empty},
      {"UI_PREFERENCES", R"({"file_search_repo_by_project":{"p":"r"},"is_terminal_visible":true})",
       only("is_terminal_visible", "true")},
      {"UI_PREFERENCES", R"({"is_left_sidebar_visible":null})", empty},
      {"UI_PREFERENCES", R"({"is_left_sidebar_visible":"yes"})", "!data.is_left_sidebar_visible"},
      {"UI_PREFERENCES", R"({"expanded":null})", "!data.expanded"},
      {"UI_PREFERENCES", R"({"expanded":{"a":null}})", "!data.expanded.a"},
      {"UI_PREFERENCES", R"({"expanded":{"a":"x"}})", "!data.expanded.a"},
      {"UI_PREFERENCES", R"({"repo_actions":{"r":null}})", "!data.repo_actions.r"},
      {"UI_PREFERENCES", R"({"collapsed_paths":{"file-tree:w":["src",null]}})", "!data.collapsed_paths"},
      {"UI_PREFERENCES", R"({"collapsed_paths":{"file-tree:w":["src","a/b"]}})",
       only("collapsed_paths", R"({"file-tree:w":["src","a/b"]})")},
      {"UI_PREFERENCES", R"({"workspace_panel_states":{"w":{"right_main_panel_mode":"changes"}}})",
       "!missing field `is_left_main_panel_visible`"},
      {"UI_PREFERENCES", R"({"workspace_panel_states":{"w":null}})", "!data.workspace_panel_states.w"},
      {"UI_PREFERENCES", R"({"workspace_panel_states":{"w":{"is_left_main_panel_visible":false,"x":1}}})",
       only("workspace_panel_states", R"({"w":{"right_main_panel_mode":null,"is_left_main_panel_visible":false}})")},
      {"UI_PREFERENCES",
       R"({"workspace_panel_states":{"w":{"is_left_main_panel_visible":false},"w":{"right_main_panel_mode":"whatever","is_left_main_panel_visible":true}}})",
       only("workspace_panel_states",
            R"({"w":{"right_main_panel_mode":"whatever","is_left_main_panel_visible":true}})")},
      {"UI_PREFERENCES", R"({"workspace_panel_states":{},"workspace_panel_states":{}})",
       "!duplicate field `workspace_panel_states`"},
      {"UI_PREFERENCES", R"({"pane_sizes":{"a":1.5,"b":"x","c":{"z":1,"a":[true,null]},"d":18446744073709551615,"e":null,"f":-3}})",
       only("pane_sizes", R"({"a":1.5,"b":"x","c":{"z":1,"a":[true,null]},"d":18446744073709551615,"e":null,"f":-3})")},
      {"UI_PREFERENCES", "[]", "!UiPreferencesData"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScratchPayloads, TheTaggedPayload) {
  // Whole payloads instead of kind and data, because `check` puts the type first and writes both
  // keys once; these cases reorder, omit and repeat them.
  struct PayloadCase {
    const char* input;
    const char* expected;  // as written, or after "!" a text the refusal holds
  } cases[] = {
      {R"({"data":"text","type":"DRAFT_TASK","extra":1})", R"({"type":"DRAFT_TASK","data":"text"})"},
      {R"({"data":{"content":"n","x":1},"type":"WORKSPACE_NOTES"})", R"({"type":"WORKSPACE_NOTES","data":{"content":"n"}})"},
      {R"({"type":"DRAFT_TASK"})", "!missing field `data`"},
      {R"({"data":""})", "!missing field `type`"},
      {R"({"type":"DRAFT_TASK","type":"DRAFT_TASK","data":""})", "!duplicate field `type`"},
      {R"({"type":"DRAFT_TASK","data":"","data":""})", "!duplicate field `data`"},
      {R"({"type":"draft_task","data":""})", "!unknown variant `draft_task`"},
      {R"({"type":"DRAFT_TASK","data":null})", "!data"},
      {R"({"type":3,"data":""})", "!type"},
      {R"("DRAFT_TASK")", "!ScratchPayload"},
      {R"({"type":"DRAFT_TASK","data":""} x)", "!"},
  };
  for (const auto& c : cases) {
    auto payload = from_json<ScratchPayload>(c.input);
    if (c.expected[0] == '!') {
      // Unlike in `check`, a failure here ends the whole test, so later cases do not run.
      ASSERT_FALSE(payload) << c.input;
      // Adding 1 to the pointer skips the mark. For a bare "!" the remainder is empty and is found
      // in whatever message there is, so that case asks for a refusal alone.
      EXPECT_NE(payload.error().to_string().find(c.expected + 1), std::string::npos)
          << c.input << ": " << payload.error().to_string();
    } else {
      ASSERT_TRUE(payload) << c.input << ": " << payload.error().to_string();
      EXPECT_EQ(to_json(*payload), c.expected);
    }
  }
}

TEST(ScratchPayloads, TheKindsAreSpelledOneWay) {
  const char* texts[] = {"DRAFT_TASK",       "DRAFT_FOLLOW_UP", "DRAFT_WORKSPACE", "DRAFT_ISSUE",
                         "PREVIEW_SETTINGS", "WORKSPACE_NOTES", "UI_PREFERENCES"};
  // Ties the names to the enumerators' positions. scratch_type() casts the variant's index to
  // ScratchType, so the enumerators and the payload alternatives must stay in the same order; a
  // new kind goes into both at the same place, and into this list and its count.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(to_string(static_cast<ScratchType>(i)), texts[i]);
    EXPECT_EQ(scratch_type_from_text(texts[i]), static_cast<ScratchType>(i));
  }
  EXPECT_FALSE(scratch_type_from_text("draft_task"));
  EXPECT_FALSE(scratch_type_from_text("Draft_Task"));
  // The notes record is alternative 5, which is WORKSPACE_NOTES. The kind asked for is reported as
  // expected and the payload's own as actual.
  auto mismatch = ScratchPayload(WorkspaceNotesData{"n"}).validate_type(ScratchType::PREVIEW_SETTINGS);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(), "Scratch type mismatch: expected 'PREVIEW_SETTINGS' but got 'WORKSPACE_NOTES'");
  EXPECT_TRUE(ScratchPayload(std::string("t")).validate_type(ScratchType::DRAFT_TASK));
}

}  // namespace
}  // namespace zq::db::models
