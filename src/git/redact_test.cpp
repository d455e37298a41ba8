#include "git/redact.h"

#include <gtest/gtest.h>

namespace zq::git {

TEST(RedactUrlCredentials, HidesSecretsAndKeepsEverythingElse) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://user:tok3n@github.com/o/r.git", "https://user:***@github.com/o/r.git"},
      {"https://ghp_abc@github.com/o/r.git", "https://***@github.com/o/r.git"},
      {"fatal: unable to access 'https://u:p@h/x/': 403", "fatal: unable to access 'https://u:***@h/x/': 403"},
      {"ssh://git@host/o/r.git", "ssh://git@host/o/r.git"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"https://host/path?q=a@b", "https://host/path?q=a@b"},
      {"a https://x:y@h b https://k@h2/", "a https://x:***@h b https://***@h2/"},
      {"no urls here", "no urls here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_credentials(c.in), c.out) << c.in;
}

}  // namespace zq::git
