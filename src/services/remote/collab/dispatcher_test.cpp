/*
 * Checks name parsing and error texts on plain values first, then dispatch against a migrated
 * database. Each dispatch case stores a configuration, runs the lookup coroutine to its end with
 * `block_on`, and compares either the service's kind or the full error text.
 */
#include "services/remote/collab/dispatcher.h"

#include <gtest/gtest.h>

#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::collab {
namespace {

TEST(CollabTypes, KindsAreReadInAnyCaseWithoutTrimmingAndErrorsShowTheirTexts) {
  const struct {
    std::string_view text;
    CollabProviderKind kind;
  } kinds[] = {{"yunxiao", CollabProviderKind::Yunxiao}, {"Yunxiao", CollabProviderKind::Yunxiao},
               {"YUNXIAO", CollabProviderKind::Yunxiao}, {"GitHub", CollabProviderKind::GitHub},
               {"jira", CollabProviderKind::Jira},       {"jira ", CollabProviderKind::Unknown},
               {"", CollabProviderKind::Unknown},        {"gitlab", CollabProviderKind::Unknown}};
  for (const auto& c : kinds) EXPECT_EQ(parse_collab_provider_kind(c.text), c.kind) << c.text;

  using K = CollabError::Kind;
  EXPECT_EQ(CollabError::of(K::RateLimited, "ignored").to_string(), "Rate limited");
  EXPECT_EQ(CollabError::of(K::DuplicateEntry, "w1").to_string(), "Duplicate entry: w1");
  EXPECT_EQ(CollabError::of(K::Network, "refused").to_string(), "Network error: refused");
  // Built by hand because `CollabError::of` leaves `auth` at its default, which would give an
  // "Internal error: " text.
  EXPECT_EQ((CollabError{K::Auth, "", AuthError{AuthError::Kind::InvalidToken, ""}}).to_string(),
            "Invalid or expired token");
  EXPECT_EQ((CollabError{K::Auth, "", AuthError{AuthError::Kind::MissingScope, "repo"}}).to_string(),
            "Missing required scope: repo");
}

class CollabDispatcherTest : public test::MigratedDbTest {
 protected:
  // Passing no project stores a global configuration. The one-letter fields merely fill the form,
  // as the dispatcher chooses by type alone.
  db::models::YunxiaoMonitorConfig config(std::optional<utils::Uuid> project, std::string type) {
    db::models::CreateYunxiaoMonitorConfig form;
    form.project_id = project;
    form.integration_type = std::move(type);
    form.organization_id = "o";
    form.access_token = "t";
    form.space_id = "s";
    return *db::models::YunxiaoMonitorConfig::create(pool(), form);
  }
  // Must stay declared before `data_dir_`, whose initialiser takes this directory's path.
  test::TempDir key_dir_;
  test::ScopedEnv data_dir_{"ZQ_DATA_DIR", key_dir_.path().c_str()};
};

TEST_F(CollabDispatcherTest, TheProjectsOwnTypePicksTheService) {
  // The default endpoint will do, since the test asks a returned service only for its kind.
  const CollabDispatcher dispatcher(pool(), YunxiaoEndpoint{});
  const struct {
    std::string type;
    std::string error;  // empty: the Yunxiao service
  } cases[] = {
      {"YunXiao", ""},
      {"GitHub", "Not supported: GitHub sync not implemented"},
      {"JIRA", "Not supported: Jira sync not implemented"},
      {"jira ", "Configuration error: Unknown integration type: jira "},
      {"", "Configuration error: Unknown integration type: "},
  };
  for (const auto& c : cases) {
    // A new project for each row keeps the lookup from finding a configuration stored by an
    // earlier one.
    const utils::Uuid project = add_project();
    config(project, c.type);
    auto service = utils::block_on(dispatcher.get_sync_service_for_project(project));
    if (c.error.empty()) {
      // The streamed text is evaluated only when the assertion fails, so `error()` is not called
      // on a result that holds a service.
      ASSERT_TRUE(service) << service.error().to_string();
      EXPECT_EQ((*service)->provider_kind(), CollabProviderKind::Yunxiao);
    } else {
      ASSERT_FALSE(service) << c.type;
      EXPECT_EQ(service.error().to_string(), c.error);
    }
  }
  // A global configuration of a supported type now exists, yet a project without its own must
  // still be refused. The lookup goes by project id and does not fall back.
  config(std::nullopt, "yunxiao");
  auto only_global = utils::block_on(dispatcher.get_sync_service_for_project(add_project()));
  ASSERT_FALSE(only_global);
  EXPECT_EQ(only_global.error().to_string(), "Configuration error: No integration configured for this project");
}

}  // namespace
}  // namespace zq::services::collab
