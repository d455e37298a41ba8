// Every test of this binary runs with an empty HOME and no system git
// configuration, set up before the first git or libgit2 call.
#include "tests/support/git_repo.h"

namespace {

[[maybe_unused]] auto* const kSandbox = zq::test::add_git_sandbox();

}  // namespace

// libgit2 1.5 does not free its PCRE2 match data when a pattern does not match
// (renaming a branch runs one per configuration entry); that leak is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }
