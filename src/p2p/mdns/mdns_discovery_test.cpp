// These tests send multicast: they run only inside the network namespace of
// tests/support/netns_run.sh (the zq_p2p_netns test) and skip elsewhere.
#include "p2p/mdns/mdns_discovery.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace zq::p2p {
namespace {

using namespace std::chrono_literals;

bool mdns_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::vector<std::string> mdns_ids(const Discovery& d) {
  std::vector<std::string> ids;
  for (const auto& p : d.discovered_peers()) ids.push_back(p.endpoint_id);
  return ids;
}

class MdnsDiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZQ_NETNS")) GTEST_SKIP() << "sends multicast: runs in the zq_p2p_netns test only";
  }
  void TearDown() override {
    for (auto& d : made_) (void)test::on_test_runtime(d->stop());
  }

  std::shared_ptr<MdnsDiscovery> make(const std::string& id, std::optional<std::string> display = std::nullopt,
                                      std::uint16_t port = 4242, ResolvedPeerCallback cb = {}) {
    auto d = MdnsDiscovery::create(id, id, port, std::move(display), std::move(cb));
    EXPECT_TRUE(d.has_value());
    made_.push_back(*d);
    return *d;
  }

  static void start(Discovery& d) {
    auto r = test::on_test_runtime(d.start());
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
  }

  test::LogCapture logs_;
  std::vector<std::shared_ptr<MdnsDiscovery>> made_;
};

const std::string kMdnsIdA(64, 'a');
const std::string kMdnsIdB = std::string(8, 'b') + std::string(56, 'c');

TEST_F(MdnsDiscoveryNetns, TwoDiscoveriesSeeEachOtherNeverThemselvesAndLoseEachOtherOnGoodbye) {
  auto a = make(kMdnsIdA);
  auto b = make(kMdnsIdB, "bee");
  start(*a);
  start(*a);  // registers once, one loop
  start(*b);
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a) == std::vector{kMdnsIdB} && mdns_ids(*b) == std::vector{kMdnsIdA}; }))
      << logs_.text();
  EXPECT_EQ(a->discovered_peers()[0], (DiscoveredPeer{kMdnsIdB, kMdnsIdB, "bee", DiscoverySource::Mdns}));
  EXPECT_EQ(b->discovered_peers()[0], (DiscoveredPeer{kMdnsIdA, kMdnsIdA, std::nullopt, DiscoverySource::Mdns}));
  EXPECT_EQ(logs_.count("mDNS service registered local_id=" + kMdnsIdA), 1);

  ASSERT_TRUE(test::on_test_runtime(b->stop()).has_value());
  EXPECT_EQ(logs_.count("mDNS discovery stopped"), 1);
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a).empty(); })) << logs_.text();
  EXPECT_EQ(mdns_ids(*b), std::vector{kMdnsIdA});  // the stopped side keeps what it saw
}

}  // namespace
}  // namespace zq::p2p
