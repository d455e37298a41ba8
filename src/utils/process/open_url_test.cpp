/*
 * Checks which addresses are refused, how the PowerShell script is quoted, and what the started
 * programs really receive. The first two tests look only at the command built; the last one puts
 * fake programs in place of the handlers and reads back their recorded arguments.
 */
#include "utils/process/open_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/test_runtime.h"

namespace zq::utils {
namespace {

using Argv = std::vector<std::string>;

TEST(OpenUrl, OnlyWebAddressesAreOpened) {
  // The list holds an empty string, a bare scheme, a path, an option and other schemes; each is
  // refused on both platforms.
  for (const char* url : {"", "http://", "/relative/pr/1", "file:///etc/passwd", "javascript:alert(1)",
                          "--help", "ftp://host/x"}) {
    EXPECT_FALSE(open_url_command(url, false)) << url;
    EXPECT_FALSE(open_url_command(url, true)) << url;
  }
  // The scheme matches in any case, and the address is passed on unchanged.
  EXPECT_EQ(open_url_command("HTTPS://github.com/a/b/pull/1", false), (Argv{"xdg-open", "HTTPS://github.com/a/b/pull/1"}));
}

TEST(OpenUrl, UnderWsl2EveryQuotePowerShellReadsIsDoubled) {
  struct Case {
    std::string url, script;
  };
  const std::vector<Case> cases{
      {"https://h/p/1", "Start-Process 'https://h/p/1'"},
      {"https://h/a'b", "Start-Process 'https://h/a''b'"},
      // U+2018 to U+201B close a PowerShell string like ' does; U+201C does not.
      {"https://h/\u2018\u2019\u201A\u201B\u201C",
       "Start-Process 'https://h/\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B\u201C'"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_url_command(c.url, true), (Argv{"powershell.exe", "-Command", c.script}));
}

TEST(OpenUrl, StartsTheHandlerWithTheUrlAsItsArguments) {
  test::FakeCli fake({"xdg-open", "powershell.exe"});
  fake.on("xdg-open", {}, {{}});
  fake.on("powershell.exe", {}, {{}});
  // No shell reads the xdg-open argument, so the space, ';' and "$(id)" must arrive as they are.
  ASSERT_TRUE(open_url("https://h/x y;$(id)", false, test::test_runtime().executor()));
  ASSERT_TRUE(open_url("https://h/it's", true, test::test_runtime().executor()));
  // The handlers are not waited for by open_url, so this polls for both runs, for about five
  // seconds at most.
  for (int i = 0; i < 500 && fake.runs().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 2u);
  // The two programs run independently and may be recorded in either order, hence the lookup by
  // tool.
  std::map<std::string, Argv> by_tool{{runs[0].tool, runs[0].args}, {runs[1].tool, runs[1].args}};
  EXPECT_EQ(by_tool["xdg-open"], (Argv{"https://h/x y;$(id)"}));
  EXPECT_EQ(by_tool["powershell.exe"], (Argv{"-Command", "Start-Process 'https://h/it''s'"}));
  EXPECT_FALSE(open_url("/pr/1", false, test::test_runtime().executor()));
}

}  // namespace
}  // namespace zq::utils
