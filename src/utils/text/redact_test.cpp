#include "utils/text/redact.h"

#include <gtest/gtest.h>

namespace zq::utils {

TEST(Redact, StripsUserInformationFromUrls) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"http://user:pa55@proxy.local:8080", "http://proxy.local:8080"},
      {"socks5://u:p@127.0.0.1:1080/", "socks5://127.0.0.1:1080/"},
      {"http://u:p%40ss@host:1/path?q=a@b", "http://host:1/path?q=a@b"},
      {"user:secret@corp-proxy:3128", "corp-proxy:3128"},
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(strip_url_userinfo(in), out) << in;
}

TEST(Redact, StripsUserInformationOfEveryUrlInsideText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"fatal: unable to access 'https://u:tok3n@h/x/': 403", "fatal: unable to access 'https://h/x/': 403"},
      {"a https://x:y@h b https://ghp_abc@h2/", "a https://h b https://h2/"},
      {"https://host/path?q=a@b", "https://host/path?q=a@b"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"no urls here", "no urls here"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(strip_urls_userinfo_in_text(in), out) << in;
}

TEST(Redact, HidesKnownSecretShapesAndLeavesOrdinaryTextAlone) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Authorization: Bearer eyJhbGciOi.J9.abc-_", "Authorization: Bearer [REDACTED]"},
      {"auth failed for sk-ant-api03-AbCdEf123456_x", "auth failed for [REDACTED]"},
      {"token ghp_0123456789abcdefghijABCDEFGHIJ0123 leaked", "token [REDACTED] leaked"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "[REDACTED]"},
      {"GET /v1?api_key=abc123&x=1 and token=zzz", "GET /v1?api_key=[REDACTED]&x=1 and token=[REDACTED]"},
      {"ACCESS_TOKEN=xyz", "ACCESS_TOKEN=[REDACTED]"},
      {"task-sk-runner failed at src/main.rs:10", "task-sk-runner failed at src/main.rs:10"},
      {"sk-short", "sk-short"},
      {"plain text with no secrets", "plain text with no secrets"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(redact_secrets(in), out) << in;
}

TEST(Redact, HomeDirectoryBecomesTildeOnlyAtPathBoundaries) {
  struct Case {
    std::string_view text, home, out;
  } cases[] = {
      {"at /home/alice/src/x.cpp:3 and /home/alice", "/home/alice", "at ~/src/x.cpp:3 and ~"},
      {"/home/alicea/x and /data/home/alice/y", "/home/alice/", "/home/alicea/x and /data/home/alice/y"},
      {"/Users/bob/a", "", "/Users/bob/a"},
      {"/etc/passwd", "/", "/etc/passwd"},
  };
  for (auto [text, home, out] : cases) EXPECT_EQ(replace_home_dir(text, home), out) << text;
}

}  // namespace zq::utils
