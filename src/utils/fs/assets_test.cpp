/*
 * Checks how the data and cache directories are chosen from the environment, and when the data
 * directory is made. Every test starts from the fixture's temporary home with the override and XDG
 * variables unset, then sets the ones it is about. Expected paths are spelled out below that home
 * in the XDG layout.
 */
#include "utils/fs/assets.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace zq::utils {
namespace {

// A home of its own and no XDG variables, unless a test sets them.
class AssetsTest : public testing::Test {
 protected:
  // Declared first because members are built in order: `home_env_` needs its path, and on teardown
  // the directory goes last.
  test::TempDir home_;
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", nullptr};
  test::ScopedEnv xdg_data_{"XDG_DATA_HOME", nullptr};
  test::ScopedEnv xdg_cache_{"XDG_CACHE_HOME", nullptr};
};

TEST_F(AssetsTest, OverrideIsCreatedWithItsParentsAndKeptPrivate) {
  const fs::path dir = home_ / "a/b/data";
  test::ScopedEnv env("ZQ_DATA_DIR", dir.c_str());
  // This first call creates the directory; the path functions below call `asset_dir()` again and
  // find it there.
  EXPECT_EQ(asset_dir(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(test::file_mode(dir), 0700u);
  EXPECT_EQ(config_path(), dir / "config.json");
  EXPECT_EQ(models_path(), dir / "models.json");
  EXPECT_EQ(profiles_path(), dir / "profiles.json");
  EXPECT_EQ(credentials_path(), dir / "credentials.json");
  EXPECT_FALSE(fs::exists(dir / "config.json"));

  fs::remove_all(dir);  // removed while running: the next call makes it again
  EXPECT_EQ(asset_dir(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(AssetsTest, EmptyOrNonUtf8OverrideFallsBackToTheUserDataDirectory) {
  const fs::path expected = home_ / ".local/share/ai.tessaviro.zelqo";
  // The byte 0xff can't occur in UTF-8, so the second value fails the validity check. Its round
  // finds the directory that the first round made.
  for (const char* value : {"", "\xff\xfe"}) {
    test::ScopedEnv env("ZQ_DATA_DIR", value);
    EXPECT_EQ(asset_dir(), expected);
    EXPECT_EQ(config_path(), expected / "config.json");
    EXPECT_EQ(test::file_mode(expected), 0700u);
  }
}

TEST_F(AssetsTest, UserDirectoriesFollowTheXdgVariables) {
  struct Case {
    const char* xdg_data;
    const char* xdg_cache;
    fs::path data, cache;
  };
  // These strings must outlive `cases`, which holds only their character pointers.
  const std::string xd = home_ / "xd", xc = home_ / "xc";
  // Unset, empty, relative and absolute values in turn; only the absolute pair moves the
  // directories away from the home defaults.
  const std::vector<Case> cases = {
      {nullptr, nullptr, home_ / ".local/share/ai.tessaviro.zelqo", home_ / ".cache/ai.tessaviro.utils"},
      {"", "", home_ / ".local/share/ai.tessaviro.zelqo", home_ / ".cache/ai.tessaviro.utils"},
      {"relative/data", "relative/cache", home_ / ".local/share/ai.tessaviro.zelqo",
       home_ / ".cache/ai.tessaviro.utils"},
      {xd.c_str(), xc.c_str(), home_ / "xd/ai.tessaviro.zelqo",
       home_ / "xc/ai.tessaviro.utils"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv data("XDG_DATA_HOME", c.xdg_data);
    test::ScopedEnv cache("XDG_CACHE_HOME", c.xdg_cache);
    EXPECT_EQ(asset_dir(), c.data);
    EXPECT_EQ(cache_dir(), c.cache);
    EXPECT_EQ(user_cache_base_dir(), c.cache.parent_path());
    EXPECT_FALSE(fs::exists(c.cache)) << "the cache directory is left to its users";
  }
}

// `home_dir()` treats an empty HOME like an unset one and asks the user database. Only
// `cache_dir()` is called, since it just computes a path and so writes nothing into the account's
// real home.
TEST_F(AssetsTest, EmptyHomeFallsBackToTheAccount) {
  test::ScopedEnv home("HOME", "");
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(cache_dir(), fs::path(pw->pw_dir) / ".cache/ai.tessaviro.utils");
}

TEST_F(AssetsTest, ExistingFileIsReturnedButADirectoryUnderItCannotBeMade) {
  const fs::path file = home_ / "plain";
  std::ofstream(file) << "x";
  {
    test::ScopedEnv env("ZQ_DATA_DIR", file.c_str());
    // `asset_dir()` asks only whether something exists at the path, so a plain file passes.
    EXPECT_EQ(asset_dir(), file);
  }
  test::ScopedEnv env("ZQ_DATA_DIR", (file / "sub").c_str());
  try {
    asset_dir();
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create asset directory: Not a directory");
  }
}

// Threads that lose the race get EEXIST from mkdir, which `create_private_dir` counts as success.
TEST_F(AssetsTest, ThreadsCreatingTheDirectoryTogetherAllSucceed) {
  const fs::path dir = home_ / "race/data";
  test::ScopedEnv env("ZQ_DATA_DIR", dir.c_str());
  std::vector<std::jthread> threads;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      try {
        asset_dir();
      } catch (...) {
        // Counted here because an exception leaving a thread's function would end the whole
        // program.
        ++failures;
      }
    });
  }
  // Destroying the jthreads joins them, so the count is final when it is read.
  threads.clear();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
}  // namespace zq::utils
