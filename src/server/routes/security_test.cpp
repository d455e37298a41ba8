// The security evaluation routes over loopback: verdicts in the envelope
// without the policy's category, and the JSON extraction's refusals.
#include "server/routes/local_routes_fixture.h"

#include <string>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// Adds only a worktree path below the temporary home; the requests carry it as working_dir.
class SecurityRoutes : public LocalRoutesTest {
 protected:
  std::string worktree_ = (home_ / "wt").string();
};

// A relative path is taken from the worktree: "src/main.c" stays inside, "../outside.txt" climbs
// out.
TEST_F(SecurityRoutes, PathsInsideTheWorktreeAreAllowedOthersNeedApproval) {
  EXPECT_EQ(data(send("POST", "/api/security/evaluate-path", {{"path", "src/main.c"}, {"working_dir", worktree_}})),
            Json({{"decision", "allow"}}));
  EXPECT_EQ(data(send("POST", "/api/security/evaluate-path", {{"path", "../outside.txt"}, {"working_dir", worktree_}}))
                .value("decision", ""),
            "requires_approval");
  // The unknown key `extra` is ignored. Comparing the whole object also proves that no category is
  // sent.
  EXPECT_EQ(data(send("POST", "/api/security/evaluate-path",
                      {{"path", "/opt/elsewhere/file.txt"}, {"working_dir", worktree_}, {"extra", 1}})),
            Json({{"decision", "requires_approval"},
                  {"reason", "Path '/opt/elsewhere/file.txt' is outside allowed directories"}}));
}

TEST_F(SecurityRoutes, CommandsAreJudgedAndLongOnesShortenedInTheReason) {
  EXPECT_EQ(data(send("POST", "/api/security/evaluate-command", {{"command", "ls -la"}, {"working_dir", worktree_}})),
            Json({{"decision", "allow"}}));

  // The target has 5 + 180 = 185 characters and the command 188, well over the limit of 120.
  const std::string target = "/opt/" + std::string(180, 'x');
  const std::string command = "rm " + target;
  ASSERT_GT(command.size(), 120u);
  auto verdict = data(send("POST", "/api/security/evaluate-command", {{"command", command}, {"working_dir", worktree_}}));
  EXPECT_EQ(verdict["decision"], "requires_approval");
  // Only the quoted command is cut, to its first 120 characters plus "..."; the target path is
  // given in full.
  EXPECT_EQ(verdict["reason"], "Command '" + command.substr(0, 120) + "...' targets path '" + target +
                                   "' outside allowed directories");
  EXPECT_FALSE(verdict.contains("category"));
}

// A missing field gives 422, a body without a JSON content type 415, and a wrong method 405.
TEST_F(SecurityRoutes, BodiesThatDoNotFitAreRefusedBeforeTheHandler) {
  auto missing = send("POST", "/api/security/evaluate-path", {{"path", "a"}});
  EXPECT_EQ(missing.status, 422u);
  EXPECT_NE(missing.body.find("working_dir"), std::string::npos) << missing.body;
  EXPECT_EQ(test::HttpClient(server_->port()).request("POST", "/api/security/evaluate-command", {}, "{}").status, 415u);
  EXPECT_EQ(send("GET", "/api/security/evaluate-path").status, 405u);

  // The length 7 is given because a plain literal would end at the NUL and send just "/etc". This
  // refusal comes from the handler itself.
  auto nul = send("POST", "/api/security/evaluate-path",
                  {{"path", std::string("/etc\0/x", 7)}, {"working_dir", worktree_}});
  EXPECT_EQ(nul.status, 400u) << nul.body;
}

}  // namespace
}  // namespace zq::server::routes::testing
