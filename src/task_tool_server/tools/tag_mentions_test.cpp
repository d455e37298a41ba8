/*
 * Drives the update_issue tool against a fake local API and checks which description ends up in
 * the PATCH body. The fixture answers the issue's own requests and each test adds its answer for
 * the tag list, so the tags are what varies. Counting the tag requests shows whether the list was
 * fetched for a text at all.
 */
#include <nlohmann/json.hpp>

#include <algorithm>

#include "db/models/tag.h"
#include "remote_records/issue.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {
using namespace std::chrono_literals;

const std::string kIssuePath = "/api/remote/issues/44444444-4444-4444-8444-444444444444";

db::models::Tag tag(std::string name, std::string content) {
  return db::models::Tag{Uuid::new_v4(), std::move(name), std::move(content), {}, {}};
}

// The description an update sends for `text`, with the local tags answering `tags_reply`.
class TagMentions : public ::testing::Test {
 protected:
  TagMentions() : server_(api_.base_url()) {
    remote_records::Issue issue;
    issue.id = kIssue;
    issue.project_id = kProject;
    issue.extension_metadata = Json::object();
    api_.reply("GET " + kIssuePath, api_data(issue));
    api_.reply("PATCH " + kIssuePath, api_data(remote_records::MutationResponse<remote_records::Issue>{issue, 1}));
    api_.reply("GET /api/remote/project-statuses", test::api_success(R"({"project_statuses":[]})"));
  }
  // Expects success as well, since trouble with the tag list must not turn the update into an
  // error.
  std::string sent_description(const std::string& text) {
    auto result = call_tool(server_, "update_issue", Json{{"issue_id", kIssue.to_string()}, {"description", text}});
    EXPECT_FALSE(result.is_error) << result.text;
    return Json::parse(api_.body_of("PATCH " + kIssuePath))["description"];
  }
  std::size_t tag_requests() const {
    return std::ranges::count(api_.calls(), std::string("GET /api/tags"));
  }

  FakeLocalApi api_;
  TaskServer server_;
};

TEST_F(TagMentions, ReplaceExactNamesUpToWhiteSpaceOrAt) {
  // Two tags share the name "dup": the expansion fills its map with insert_or_assign, so the later
  // "new" wins.
  api_.reply("GET /api/tags", api_data(std::vector{tag("spec", "X"), tag("dup", "old"), tag("loop", "@spec"),
                                                   tag("dup", "new"), tag("spec,", "comma")}));
  // In "@@spec" the first "@" has no name character after it, so the match starts at the second
  // and the first is copied through. "@loop" yields "@spec" and stops there, because inserted
  // content is not searched again.
  const std::pair<const char*, const char*> cases[] = {
      {"see @spec now", "see X now"},
      {"see @spec,", "see comma"},
      {"see @spec.", "see @spec."},
      {"@@spec", "@X"},
      {"mail a@spec", "mail aX"},
      {"@Spec", "@Spec"},
      {"@dup", "new"},
      {"@loop", "@spec"},
      {"@spec\u2003@spec\u00a0@spec\t@spec", "X\u2003X\u00a0X\tX"},
      {"@spec\u00e9", "@spec\u00e9"},
      {"no mention @ here", "no mention @ here"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(sent_description(text), want) << text;
  EXPECT_EQ(tag_requests(), 10u);  // the text without a mention asks for no tags
}

TEST_F(TagMentions, ATagListThatCannotBeReadLeavesTheText) {
  const FakeResponse replies[] = {
      test::api_failure("boom", 500),
      test::api_failure("refused"),
      FakeResponse{200, R"({"success":true,"data":{"tag_name":"spec"}})"},
      FakeResponse{200, R"({"success":true})"},
      FakeResponse{200, "not json"},
  };
  for (const auto& reply : replies) {
    api_.reply("GET /api/tags", reply);
    EXPECT_EQ(sent_description("see @spec now"), "see @spec now") << reply.body;
  }
  // One request per reply: a failed list is neither retried nor remembered for the next update.
  EXPECT_EQ(tag_requests(), std::size(replies));
}

}  // namespace
}  // namespace zq::task_tool_server::testing
