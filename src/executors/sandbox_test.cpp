// Every test of this binary runs with an empty HOME and no system git
// configuration, set up before the first git call.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/git_repo.h"

namespace {

class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { sandbox_ = std::make_unique<zq::test::GitSandbox>(); }
  void TearDown() override { sandbox_.reset(); }

 private:
  std::unique_ptr<zq::test::GitSandbox> sandbox_;
};

[[maybe_unused]] auto* const kSandbox = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

}  // namespace
