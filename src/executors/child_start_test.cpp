#include "executors/child_start.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::executors {
namespace {

// A program found on a relative PATH entry names a file from this process's
// directory; started in another directory it must still be that file.
TEST(ChildStartOptions, RunsARelativeProgramFromTheChildsOwnDirectory) {
  test::TempDir bin;
  test::TempDir elsewhere;
  const auto program = bin / "agent";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s %s %s' \"$(pwd)\" \"$NPM_CONFIG_LOGLEVEL\" \"$1\"\n";
  ::chmod(program.c_str(), 0755);
  const auto relative = std::filesystem::relative(program, std::filesystem::current_path());
  ASSERT_TRUE(relative.is_relative());

  auto options = child_start_options(ResolvedCommand{relative, {"--flag"}}, elsewhere.path());
  auto ran = utils::run_capture(options, {}, std::chrono::seconds(30));
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE(ran->status.success()) << ran->err;
  EXPECT_EQ(ran->out, std::filesystem::canonical(elsewhere.path()).string() + " error --flag");
}

}  // namespace
}  // namespace zq::executors
