/*
 * Checks the grant table and the external-open rule through their public functions, without a
 * window or a toolkit. Page URLs go through PageOrigin::from_url first, so the origin parser is
 * exercised together with the grants.
 */
#include "desktop/shell/permissions.h"

#include <gtest/gtest.h>

namespace zq::desktop::shell {
namespace {

TEST(Permissions, MainWindowGrantsFollowTheBackendsOrigin) {
  const auto table = CommandPermissionTable::standard();
  // Counts commands, not grants: a name listed twice would share one map entry and lower the
  // number, and the splash grant adds none because "event:listen" already has an entry.
  EXPECT_EQ(table.size(), 101u);
  struct GrantCase {
    const char* command;
    const char* window;
    const char* page;
    bool allowed;
  };
  // The rows mostly vary one thing from an allowed call: scheme, host, port, credentials, command
  // or window.
  const GrantCase cases[] = {
      {"dialog:open", "main", "http://127.0.0.1:19420/", true},
      {"dialog:open", "main", "http://localhost:19420/projects/1", true},
      {"dialog:open", "main", "zelqo://localhost/index.html", true},
      {"dialog:open", "main", "https://127.0.0.1:19420/", false},
      {"dialog:open", "main", "http://192.168.1.4:19420/", false},
      {"dialog:open", "main", "http://127.0.0.1:8080/", false},
      {"dialog:open", "main", "http://user@127.0.0.1:19420/", false},
      {"window:set_title", "main", "http://127.0.0.1:19420/", false},
      {"window:minimize", "main", "http://127.0.0.1:19420/", false},
      {"window:start_dragging", "main", "http://127.0.0.1:19420/", false},
      {"shell:execute", "main", "http://127.0.0.1:19420/", false},
      {"shell:open", "main", "http://127.0.0.1:19420/", true},
      {"event:listen", "splash", "zelqo://localhost/splash.html", true},
      {"event:listen", "splash", "http://127.0.0.1:19420/", false},
      {"event:emit", "splash", "zelqo://localhost/splash.html", false},
      {"dialog:open", "splash", "zelqo://localhost/splash.html", false},
      {"dialog:open", "other", "http://127.0.0.1:19420/", false},
  };
  // The backend port is 19420 and development is off for every row; the streamed text identifies a
  // failing one.
  for (const auto& c : cases)
    EXPECT_EQ(table.allows(c.command, c.window, PageOrigin::from_url(c.page), 19420, false), c.allowed)
        << c.command << " " << c.window << " " << c.page;
  // Port 1420 differs from the backend's 19420, so the development flag alone decides this pair of
  // checks.
  EXPECT_TRUE(table.allows("dialog:open", "main", PageOrigin::from_url("http://localhost:1420/"), 19420, true))
      << "the development server, in a development build";
  EXPECT_FALSE(table.allows("dialog:open", "main", PageOrigin::from_url("http://localhost:1420/"), 19420, false));
}

TEST(Permissions, OpenRule) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true}, {"http://a.b/c", true},   {"mailto:me@x.org", true}, {"tel:123", true},
      {"file:///etc/passwd", false}, {"/etc/passwd", false},   {"https://", false},       {"javascript:1", false},
      {"ftp://host/x", false},       {"mailto:", false}};
  for (const auto& [target, allowed] : cases) EXPECT_EQ(may_open_externally(target), allowed) << target;
}

}  // namespace
}  // namespace zq::desktop::shell
