#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using PubJ = nlohmann::json;

class PublishingRoutes : public ApiTest {
 protected:
  PubJ data(std::string_view method, std::string_view target, std::optional<PubJ> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    return json(r)["data"];
  }
  std::pair<unsigned, std::string> refusal(std::string_view method, std::string_view target,
                                           std::optional<PubJ> body = {}) {
    auto r = call(method, target, std::move(body));
    return {r.status, json(r)["message"]};
  }
  PubJ draft(const std::string& skill) { return data("POST", "/api/publishing/skill/" + skill + "/draft"); }
  PubJ newest(const std::string& skill) { return data("GET", "/api/publishing/skill/" + skill); }
  void submit(const std::string& id) { data("POST", "/api/publishing/" + id + "/submit"); }
};

TEST_F(PublishingRoutes, OneDraftPerOpenReviewAndANewRecordAfterTheDecision) {
  const PubJ first = draft("my-skill");
  EXPECT_EQ(first["status"], "draft");
  EXPECT_EQ(draft("my-skill")["id"], first["id"]);
  const std::string id = first["id"];
  submit(id);
  EXPECT_EQ(draft("my-skill")["id"], first["id"]) << "a submitted review is still open";
  EXPECT_EQ(data("GET", "/api/publishing/skill/my-skill/review-status")["status"], "submitted");

  EXPECT_TRUE(data("POST", "/api/publishing/approve", PubJ{{"skill_id", "my-skill"}}).is_null());
  const PubJ published = data("GET", "/api/publishing/" + id);
  EXPECT_EQ(published["status"], "published");
  EXPECT_FALSE(published["published_at"].is_null());
  const PubJ second = draft("my-skill");
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_EQ(newest("my-skill")["id"], second["id"]);
  EXPECT_EQ(data("GET", "/api/publishing/" + id)["status"], "published");

  // The newest is a draft: an older submitted record does not make it approvable.
  const std::string other = draft("other")["id"];
  submit(other);
  data("POST", "/api/publishing/reject", PubJ{{"skill_id", "other"}, {"reason", ""}});
  EXPECT_EQ(data("GET", "/api/publishing/" + other)["reject_reason"], "");
  const std::string redo = draft("other")["id"];
  EXPECT_NE(redo, other);
  submit(other);  // the rejected one, resubmitted by its id
  EXPECT_EQ(refusal("POST", "/api/publishing/approve", PubJ{{"skill_id", "other"}}),
            std::pair(400u, std::string("Only submitted publications can be approved")));
  EXPECT_EQ(data("GET", "/api/publishing/" + other)["status"], "submitted");
}

TEST_F(PublishingRoutes, TransitionsAreGuardedAndReadsAnswerNull) {
  EXPECT_EQ(refusal("POST", "/api/publishing/approve", PubJ{{"skill_id", "none"}}),
            std::pair(400u, std::string("Publication not found")));
  EXPECT_EQ(refusal("POST", "/api/publishing/reject", PubJ{{"skill_id", "none"}, {"reason", "r"}}),
            std::pair(400u, std::string("Publication not found")));
  EXPECT_EQ(refusal("POST", "/api/publishing/nope/submit"), std::pair(400u, std::string("Publication not found")));
  const std::string id = draft("s")["id"];
  EXPECT_EQ(refusal("POST", "/api/publishing/reject", PubJ{{"skill_id", "s"}, {"reason", "r"}}),
            std::pair(400u, std::string("Only submitted publications can be rejected")));
  submit(id);
  EXPECT_EQ(call("POST", "/api/publishing/reject", PubJ{{"skill_id", "s"}}).status, 422u);
  EXPECT_EQ(newest("s")["status"], "submitted");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(refusal("POST", "/api/publishing/" + id + "/submit"),
              std::pair(400u, std::string("Only draft or rejected publications can be submitted")));
    if (i == 0) data("POST", "/api/publishing/approve", PubJ{{"skill_id", "s"}});
  }

  // Updates change the listing of any state and never clear.
  EXPECT_TRUE(data("PUT", "/api/publishing/" + id, PubJ{{"category", "dev"}, {"tags", {"a"}}}).is_null());
  EXPECT_TRUE(data("PUT", "/api/publishing/" + id, PubJ{{"category", nullptr}}).is_null());
  EXPECT_TRUE(data("POST", "/api/publishing/" + id + "/git-info", PubJ{{"repo_url", "https://r"}}).is_null());
  const PubJ now = data("GET", "/api/publishing/" + id);
  EXPECT_EQ(now["status"], "published");
  EXPECT_EQ(now["category"], "dev");
  EXPECT_EQ(now["tags"], R"(["a"])");
  EXPECT_EQ(now["repo_url"], "https://r");

  for (const auto& [method, path] : std::initializer_list<std::pair<const char*, std::string>>{
           {"PUT", "/api/publishing/nope"}, {"POST", "/api/publishing/nope/git-info"}, {"DELETE", "/api/publishing/nope"}})
    EXPECT_TRUE(data(method, path, std::string(method) == "DELETE" ? std::nullopt : std::optional(PubJ::object()))
                    .is_null())
        << path;
  EXPECT_TRUE(data("GET", "/api/publishing/nope").is_null());
  EXPECT_TRUE(newest("nobody").is_null());
  EXPECT_EQ(call("GET", "/api/publishing/approve").status, 405u) << "never read as a publication id";
  EXPECT_TRUE(data("DELETE", "/api/publishing/" + id).is_null());
  EXPECT_TRUE(data("GET", "/api/publishing/" + id).is_null());
}

}  // namespace
}  // namespace zq::server::routes::testing
