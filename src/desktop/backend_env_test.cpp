/*
 * Checks the address choice, the origin list, the settings lookup and the exported environment.
 * Since these functions read process-wide variables, the tests pin the ones that matter with
 * ScopedEnv objects, whose lifetimes bound each case. Settings are real config.json files in a
 * temporary directory.
 */
#include "desktop/backend_env.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/process/env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zq::desktop {
namespace {

TEST(BackendEnv, LoopbackUnlessTheUserChoosesAndTheUsersPortWins) {
  {
    // A null value stands for a variable that is not set. The objects need names, or they would be
    // destroyed before the call below.
    test::ScopedEnv host("HOST", nullptr), port("PORT", "23456");
    auto a = choose_backend_address();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->host, "127.0.0.1");
    EXPECT_EQ(a->port, 23456);
  }
  {
    test::ScopedEnv host("HOST", "0.0.0.0"), port("PORT", "0");
    auto a = choose_backend_address();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->host, "0.0.0.0");
    EXPECT_NE(a->port, 0) << "port 0 is picked before it is exported";
  }
  // In turn: empty, no digits, above 65535, negative, and a number with something after it.
  for (const char* bad : {"", "http", "70000", "-1", "19420x"}) {
    test::ScopedEnv port("PORT", bad);
    auto a = choose_backend_address();
    ASSERT_FALSE(a.has_value()) << bad;
    EXPECT_EQ(a.error(), "PORT must be a port number from 0 to 65535, not \"" + std::string(bad) + "\"");
  }
}

TEST(BackendEnv, AllowedOriginsInOrder) {
#ifdef ZQ_DEVELOPMENT_BUILD
  EXPECT_EQ(allowed_origins(19421),
            "http://127.0.0.1:19421,http://localhost:19421,http://localhost:1420,http://localhost:1421,"
            "http://localhost:1422,http://localhost:1423,http://127.0.0.1:1420,http://127.0.0.1:1421,"
            "http://127.0.0.1:1422,http://127.0.0.1:1423,http://localhost:3000,http://127.0.0.1:3000,"
            "zelqo://localhost");
#else
  // A page on a development server's port (often one an agent runs) gets no say over the API.
  EXPECT_EQ(allowed_origins(19421), "http://127.0.0.1:19421,http://localhost:19421,zelqo://localhost");
#endif
}

TEST(BackendEnv, WindowIgnoresAnInheritedPort) {
  // This PORT would be refused if it were read, so a result at all shows that it was not.
  test::ScopedEnv host("HOST", nullptr), port("PORT", "not a port");
  auto a = choose_backend_address(false);
  ASSERT_TRUE(a.has_value()) << "the window's port comes from the probe alone";
  EXPECT_EQ(a->host, "127.0.0.1");
  EXPECT_NE(a->port, 0);
}

TEST(BackendEnv, RemoteApiBaseOnlyFromANonEmptyTextInAnObject) {
  test::TempDir dir;
  // The temporary stream replaces the file's content and closes it by the end of the statement, so
  // the next lookup reads the new text.
  auto config = [&](std::string_view text) { std::ofstream(dir / "config.json") << text; };
  EXPECT_EQ(remote_api_base(dir.path()), std::nullopt) << "no file";
  config(R"({"remote_api_base":"https://shared.example"})");
  EXPECT_EQ(remote_api_base(dir.path()), "https://shared.example");
  // An empty string, a value that is not a string, text that is not JSON, and JSON that is not an
  // object all count as not configured.
  for (const char* text : {R"({"remote_api_base":""})", R"({"remote_api_base":7})", "not json", R"(["x"])"}) {
    config(text);
    EXPECT_EQ(remote_api_base(dir.path()), std::nullopt) << text;
  }
}

TEST(BackendEnv, ExportsTheBackendEnvironment) {
  test::TempDir dir;
  std::ofstream(dir / "config.json") << R"({"remote_api_base":"https://shared.example"})";
  // Covers all six variables the export may set. The data directory and port start with other
  // values, to show that they are overwritten.
  test::ScopedEnv d("ZQ_DATA_DIR", "/elsewhere"), p("PORT", "1"), h("HOST", nullptr), f("ZQ_FRONTEND_DIR", nullptr),
      o("ZELQO_ALLOWED_ORIGINS", nullptr), s("ZQ_SHARED_API_BASE", nullptr);
  export_backend_env({"127.0.0.1", 19425, nullptr}, dir.path(), dir / "frontend");
  EXPECT_EQ(utils::env::get("ZQ_DATA_DIR"), dir.path().string());
  EXPECT_EQ(utils::env::get("PORT"), "19425");
  EXPECT_EQ(utils::env::get("HOST"), "127.0.0.1");
  EXPECT_EQ(utils::env::get("ZQ_FRONTEND_DIR"), (dir / "frontend").string());
  // Compared with the function's own result, so the check holds in development and other builds
  // alike.
  EXPECT_EQ(utils::env::get("ZELQO_ALLOWED_ORIGINS"), allowed_origins(19425));
  EXPECT_EQ(utils::env::get("ZQ_SHARED_API_BASE"), "https://shared.example");

  // Without a base in the settings the inherited one stays, logged without its password.
  std::ofstream(dir / "config.json") << "{}";
  utils::env::set("ZQ_SHARED_API_BASE", "https://user:pw@inherited.example");
  // Created after the first export, so only the second one's lines are counted.
  test::LogCapture log;
  export_backend_env({"127.0.0.1", 19425, nullptr}, dir.path(), dir / "frontend");
  // The variable keeps its user info; only the logged form loses it.
  EXPECT_EQ(utils::env::get("ZQ_SHARED_API_BASE"), "https://user:pw@inherited.example");
  EXPECT_EQ(log.count("Remote API base from environment: https://inherited.example"), 1) << log.text();
}

TEST(BackendEnv, FrontendDirIsTheUsersOrBesideTheExecutable) {
  {
    test::ScopedEnv f("ZQ_FRONTEND_DIR", "/srv/ui");
    EXPECT_EQ(frontend_dir(), "/srv/ui");
  }
  test::ScopedEnv f("ZQ_FRONTEND_DIR", nullptr);
  // The path now comes from the test's own executable, whose location varies, so only the last two
  // parts are checked.
  auto dir = frontend_dir();
  EXPECT_EQ(dir.filename(), "frontend");
  EXPECT_EQ(dir.parent_path().filename(), "Resources");
}

}  // namespace
}  // namespace zq::desktop
