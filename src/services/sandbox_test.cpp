// Every test of this binary runs with an empty HOME and no system git
// configuration, set up before the first git or libgit2 call.
#include "tests/support/git_repo.h"

namespace {

[[maybe_unused]] auto* const kSandbox = zq::test::add_git_sandbox();

}  // namespace
