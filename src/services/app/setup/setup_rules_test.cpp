// The set-up service's pure rules and its network probe against loopback
// servers.
#include "services/app/setup/agents.h"
#include "services/app/setup/environment.h"
#include "services/app/setup/git.h"
#include "services/app/setup/network.h"
#include "services/app/setup/node.h"
#include "services/app/setup/npm.h"

#include "tests/support/fake_http_server.h"
#include "utils/async/runtime.h"

#include <gtest/gtest.h>

namespace zq::services::setup {
namespace {

using namespace std::chrono_literals;

TEST(SetupRules, RegionIsTheFasterReachableEndpoint) {
  struct Case {
    std::optional<std::uint64_t> china, overseas;
    NetworkRegion region;
  };
  const Case cases[] = {
      {10, 20, NetworkRegion::CHINA},       {20, 10, NetworkRegion::OVERSEAS},
      {15, 15, NetworkRegion::OVERSEAS},    {0, std::nullopt, NetworkRegion::CHINA},
      {std::nullopt, 900, NetworkRegion::OVERSEAS}, {std::nullopt, std::nullopt, NetworkRegion::UNKNOWN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(network::decide_region(c.china, c.overseas), c.region) << testing::PrintToString(c.china) << " "
                                                                       << testing::PrintToString(c.overseas);
}

TEST(SetupRules, NodeVersionsBelowEighteenOrUnreadableAreTooOld) {
  const std::pair<std::string, bool> cases[] = {{"v18.0.0", true},  {"v22.12.0", true}, {"vv20.1.0", true},
                                                {"v17.9.1", false}, {"v", false},       {"vx.1", false},
                                                {"", false},        {"v99999999999.0.0", false}};
  for (const auto& [version, usable] : cases) {
    auto status = node::status_from_version(version, "/bin/node");
    if (usable) {
      EXPECT_EQ(status, NodeStatus(node_status::Found{version, "/bin/node"})) << version;
    } else {
      EXPECT_EQ(status, NodeStatus(node_status::VersionTooOld{version, "v18.0.0"})) << version;
    }
  }
}

TEST(SetupRules, RegistriesAndGitVersionsAreRead) {
  EXPECT_EQ(npm::classify_registry("https://registry.npmjs.org/", "npmmirror.com"),
            NpmRegistryStatus(npm_registry_status::Official{"https://registry.npmjs.org/"}));
  EXPECT_EQ(npm::classify_registry("https://registry.npm.taobao.org", "npmmirror.com"),
            NpmRegistryStatus(npm_registry_status::Mirror{"https://registry.npm.taobao.org", "taobao"}));
  EXPECT_EQ(npm::classify_registry("https://taobao.npmmirror.com", "npmmirror.com"),
            NpmRegistryStatus(npm_registry_status::Mirror{"https://taobao.npmmirror.com", "npmmirror"}));
  EXPECT_EQ(git::status_from_output("git version 2.39.2"), GitStatus(git_status::Found{"2.39.2"}));
  EXPECT_EQ(git::status_from_output("2.39.2.windows.1"), GitStatus(git_status::Found{"2.39.2.windows.1"}));
}

TEST(SetupRules, ActionsFollowNodeRegistryAndRegion) {
  const NodeStatus found = node_status::Found{"v20.0.0", "/n"};
  const NpmRegistryStatus official = npm_registry_status::Official{"https://registry.npmjs.org"};
  const NpmRegistryStatus mirror = npm_registry_status::Mirror{"https://registry.npmmirror.com", "npmmirror"};
  using V = std::vector<SetupAction>;
  EXPECT_EQ(required_actions(node_status::NotFound{}, npm_registry_status::NotApplicable{}, NetworkRegion::CHINA),
            V{SetupAction::INSTALL_NODE});
  EXPECT_EQ(required_actions(found, official, NetworkRegion::CHINA), V{SetupAction::CONFIGURE_NPM_MIRROR});
  EXPECT_EQ(required_actions(found, official, NetworkRegion::UNKNOWN), V{});
  EXPECT_EQ(required_actions(found, official, NetworkRegion::OVERSEAS), V{});
  EXPECT_EQ(required_actions(found, mirror, NetworkRegion::CHINA), V{});
}

TEST(SetupRules, PackagesComeFromTheMirrorOnlyForChina) {
  SetupSettings s{"", "", "", "https://dist.test/dist", "https://mirror.test/mirrors/node", "/usr/local", ""};
  EXPECT_EQ(node::node_download_url(s, "darwin", NetworkRegion::OVERSEAS, "x64"),
            "https://dist.test/dist/v22.12.0/node-v22.12.0.pkg");
  EXPECT_EQ(node::node_download_url(s, "win", NetworkRegion::UNKNOWN, "x64"),
            "https://dist.test/dist/v22.12.0/node-v22.12.0-x64.msi");
  EXPECT_EQ(node::node_download_url(s, "linux", NetworkRegion::CHINA, "arm64"),
            "https://mirror.test/mirrors/node/v22.12.0/node-v22.12.0-linux-arm64.tar.xz");
  EXPECT_EQ(node::node_download_url(s, "freebsd", NetworkRegion::OVERSEAS, "x64"),
            "https://dist.test/dist/v22.12.0/node-v22.12.0-linux-x64.tar.xz");
}

TEST(SetupRules, ExactlyOneAgentIsRecommendedForEachRegion) {
  for (auto region : {NetworkRegion::CHINA, NetworkRegion::OVERSEAS, NetworkRegion::UNKNOWN}) {
    auto list = get_agent_recommendations(region);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(std::ranges::count_if(list, [](const auto& a) { return a.recommended; }), 1);
    EXPECT_EQ(list[0].recommended, region == NetworkRegion::CHINA);
    EXPECT_EQ(list[1].recommended, region != NetworkRegion::CHINA);
  }
}

TEST(SetupProbe, OnlyAnswersFrom200To399AreReachable) {
  test::FakeHttpServer server([](const test::FakeRequest& req) {
    int status = std::stoi(req.target.substr(1));
    return test::FakeResponse{status, "", "text/plain", 0ms, {{"Location", "https://elsewhere.invalid/"}}};
  });
  const std::vector<std::pair<int, bool>> cases = {{200, true}, {204, true}, {301, true},
                                                    {399, true}, {404, false}, {500, false}};
  for (auto [status, reachable] : cases) {
    auto latency = utils::block_on(network::probe_latency(server.base_url() + "/" + std::to_string(status), 5s));
    EXPECT_EQ(latency.has_value(), reachable) << status;
  }
  for (const auto& req : server.requests()) EXPECT_EQ(req.method, "HEAD");
  const auto closed = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  EXPECT_FALSE(utils::block_on(network::probe_latency(closed, 5s)));
}

}  // namespace
}  // namespace zq::services::setup
