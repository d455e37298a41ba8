// For the tests of the attempt git routes: attempts started for real (their
// worktrees made by the background start, whose agent program is missing),
// requests to the attempt's own routes, and the typed refusal of a reply.
// One per test; not thread-safe.
#pragma once

#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include <string>
#include <vector>

namespace zq::server::routes::testing {

class GitActionsTest : public AttemptRoutesTest {
 protected:
  struct Attempt {
    utils::Uuid id;
    std::filesystem::path dir;  // the workspace directory
    std::string branch;

    test::GitRepo worktree(const std::string& repo) const { return test::GitRepo::at(dir / repo); }
  };

  // An attempt of `task_id` over `repos` (all targeting "main"), once its worktrees exist.
  Attempt started(const utils::Uuid& task_id, const std::vector<const Source*>& repos) {
    auto inputs = nlohmann::json::array();
    for (const auto* r : repos) inputs.push_back(repo_input(r->id));
    auto created = data(create_attempt(task_id, inputs));
    const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
    start_failure(id);
    auto row = workspace_row(id);
    return {id, row && row->container_ref ? *row->container_ref : "", created["branch"].get<std::string>()};
  }

  // An attempt of a new task over `repo` whose branch has one commit of its own ("work").
  Attempt started_with_work(const Source& repo) {
    Attempt a = started(task(project()), {&repo});
    auto wt = a.worktree(repo.git.path().filename().string());
    wt.write("work.txt", "w");
    wt.commit_all("work");
    return a;
  }

  test::HttpReply post(const Attempt& a, const std::string& route, const nlohmann::json& body) {
    return call("POST", "/api/task-attempts/" + a.id.to_string() + route, body);
  }
  static nlohmann::json repo_body(const Source& s) { return {{"repo_id", s.id.to_string()}}; }

  // The `error_data` of a 200 reply with `success` false and `data` and `message` null.
  static nlohmann::json error_data(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = parsed(r);
    EXPECT_EQ(j.value("success", true), false) << r.body;
    EXPECT_TRUE(j.is_object() && j["data"].is_null() && j["message"].is_null()) << r.body;
    return j.is_object() ? j["error_data"] : nlohmann::json();
  }
  // A 200 reply with `success` true and nothing else.
  static void succeeded(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  }
};

}  // namespace zq::server::routes::testing
