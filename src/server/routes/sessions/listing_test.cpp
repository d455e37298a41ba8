/*
 * Checks over HTTP that sessions are created, listed newest first and read back unchanged, and
 * that requests naming an unknown or missing workspace or session are refused. Each test compares
 * with what was there beforehand, so sessions made by the fixture do not disturb it.
 */
#include "server/routes/sessions/session_routes_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class SessionListing : public SessionRoutesTest {};

TEST_F(SessionListing, CreatesListsAndReadsSessions) {
  auto a = attempt();
  // The attempt may already have sessions of its own, so the test counts from here.
  const auto before = data(get("/api/sessions?workspace_id=" + a.workspace_id.to_string())).size();

  // The unknown key `extra` is ignored and does not cause a refusal.
  auto plain = data(call("POST", "/api/sessions", Json{{"workspace_id", a.workspace_id.to_string()}, {"extra", 1}}));
  EXPECT_TRUE(plain["executor"].is_null());
  EXPECT_TRUE(plain["parent_session_id"].is_null());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a later creation time
  auto odd = data(call("POST", "/api/sessions", Json{{"workspace_id", a.workspace_id.to_string()}, {"executor", "NO_SUCH_AGENT"}}));
  EXPECT_EQ(odd["executor"], "NO_SUCH_AGENT") << "stored as given, not checked";

  auto listed = data(get("/api/sessions?workspace_id=" + a.workspace_id.to_string()));
  ASSERT_EQ(listed.size(), before + 2);
  EXPECT_EQ(listed[0]["id"], odd["id"]) << "newest first";
  EXPECT_EQ(listed[1]["id"], plain["id"]);

  // The whole object is compared, so reading one session must give the same fields as creating it
  // did.
  EXPECT_EQ(data(get("/api/sessions/" + plain["id"].get<std::string>())), plain);
  EXPECT_EQ(data(get("/api/sessions?workspace_id=" + utils::Uuid::new_v4().to_string())), Json::array());
}

TEST_F(SessionListing, RefusesWhatNamesNothing) {
  const auto unknown = utils::Uuid::new_v4().to_string();
  // Counted over the whole table, to show that the refused creation left no row under any
  // workspace.
  const auto sessions = count("SELECT COUNT(*) FROM sessions");
  auto created = call("POST", "/api/sessions", Json{{"workspace_id", unknown}});
  EXPECT_EQ(created.status, 400u);
  EXPECT_EQ(refusal(created), "Workspace not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), sessions);

  auto missing = get("/api/sessions/" + unknown);
  EXPECT_EQ(missing.status, 404u);
  // The loading layer refuses before the handler runs, with an empty body in place of the usual
  // JSON.
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(get("/api/sessions").status, 400u) << "workspace_id is required";
  EXPECT_EQ(get("/api/sessions?workspace_id=nope").status, 400u);
  // The fixed path, not a session id: its body is read (and refused) by the switch route.
  auto switched = call("POST", "/api/sessions/switch-executor", Json::object());
  EXPECT_EQ(switched.status, 422u) << switched.body;
}

}  // namespace
}  // namespace zq::server::routes::testing
