#include "services/peers/channel/channel_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/peers/channel/peer_constructors.h"
#include "tests/support/container_host/unused_container_host.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_peer_parts.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/pipe_skill_host.h"
#include "tests/support/test_runtime.h"
#include "utils/async/task_group.h"

namespace zq::services::channel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

const std::string kServicePeer(64, 'a');

class ChannelServiceTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    auto database = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    ASSERT_TRUE(database) << database.error().message();
    service_ = std::make_shared<ChannelService>(std::make_shared<test::UnusedContainerHost>(*database),
                                                std::make_shared<utils::TaskGroup>(), parts_->constructors());
  }
  void TearDown() override { test::on_test_runtime(service_->shutdown(5s)); }

  std::expected<void, std::string> start(bool mdns, std::optional<std::string> relay = std::nullopt) {
    return test::on_test_runtime(service_->start_transport(std::move(relay), mdns, pool(), true));
  }
  // A request from a linked peer, answered through the listener of `t`.
  static p2p::ResponseFrame answer_of(test::FakePeerTransport& t, std::uint64_t id, std::string method) {
    t.admit(kServicePeer);
    const auto before = t.sent().size();
    t.deliver(kServicePeer, p2p::RequestFrame{id, std::move(method), std::nullopt});
    EXPECT_TRUE(test::eventually([&] { return t.sent().size() == before + 1; }, 5s));
    return std::get<p2p::ResponseFrame>(t.sent().back().second);
  }

  test::LogCapture logs_;
  std::shared_ptr<test::FakePeerParts> parts_ = std::make_shared<test::FakePeerParts>();
  std::shared_ptr<ChannelService> service_;
};

TEST_F(ChannelServiceTest, WithoutMdnsTheTransportIsAttachedAndItsPeersAreAnsweredFromTheBoard) {
  EXPECT_FALSE(service_->transport_attached());
  EXPECT_EQ(service_->discovery(), nullptr);
  EXPECT_EQ(service_->rpc(), nullptr);

  ASSERT_TRUE(start(false, "https://relay.example"));
  ASSERT_EQ(parts_->configs().size(), 1u);
  const auto config = parts_->configs()[0];
  EXPECT_EQ(config.alpn, "zelqo/p2p/1");
  EXPECT_EQ(config.relay_url, "https://relay.example");
  EXPECT_EQ(config.connect_timeout_ms, 10'000u);
  EXPECT_EQ(config.max_peers, 30u);
  EXPECT_TRUE(config.enabled);
  EXPECT_FALSE(config.mdns_enabled);
  auto transport = parts_->transports().at(0);
  EXPECT_EQ(service_->transport(), transport);
  EXPECT_EQ(logs_.count("channel service: p2p transport attached"), 1);
  EXPECT_EQ(logs_.count("mDNS"), 0) << logs_.text();
  EXPECT_TRUE(parts_->discoveries().empty());

  add_task(add_project());
  const auto counted = answer_of(*transport, 3, "tasks.counts");
  EXPECT_TRUE(counted.ok);
  EXPECT_EQ(counted.payload->get().dump(), R"({"in_progress":0,"total":1})");
}

TEST_F(ChannelServiceTest, AFailingTransportIsReturnedWithNothingAttached) {
  parts_->fail_transports("binding the endpoint failed: address in use");
  auto started = start(true);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "transport error: binding the endpoint failed: address in use");
  EXPECT_FALSE(service_->transport_attached());
  EXPECT_TRUE(parts_->discoveries().empty());
  EXPECT_EQ(logs_.count("channel service:"), 0);
  EXPECT_EQ(logs_.count("mDNS"), 0);
}

TEST_F(ChannelServiceTest, TheDiscoveryAdvertisesTheTransportAndFeedsItsAddressBook) {
  ASSERT_TRUE(start(true));
  auto transport = parts_->transports().at(0);
  ASSERT_EQ(parts_->discoveries().size(), 1u);
  auto discovery = parts_->discoveries()[0];
  EXPECT_EQ(discovery->built().endpoint_id, transport->local_id());
  EXPECT_EQ(discovery->built().addr, transport->local_id());
  EXPECT_EQ(discovery->built().port, transport->bound_port());
  EXPECT_TRUE(discovery->running());
  EXPECT_EQ(service_->discovery(), discovery);
  EXPECT_EQ(logs_.count("channel service: discovery attached"), 1);
  EXPECT_EQ(logs_.count("mDNS discovery started"), 1);

  discovery->resolve(p2p::DiscoveredPeer{kServicePeer, kServicePeer, std::nullopt, p2p::DiscoverySource::Mdns},
                     "192.0.2.7", 50123);
  ASSERT_EQ(transport->addresses().size(), 1u);
  EXPECT_EQ(transport->addresses()[0], std::make_pair(kServicePeer, p2p::PeerAddress{"192.0.2.7", 50123}));
  EXPECT_FALSE(transport->is_admitted(kServicePeer));  // found is not linked
}

TEST_F(ChannelServiceTest, DiscoveryFailuresOnlyWarnAndLeaveTheTransportRunning) {
  struct Case {
    bool create_fails;
    std::string warning;
  };
  for (const Case& c : {Case{true, "failed to create mDNS discovery e=discovery error: mDNS init: no socket"},
                        Case{false, "mDNS start failed, LAN discovery disabled e=discovery error: register: collision"}}) {
    test::LogCapture logs;
    parts_->fail_discoveries(c.create_fails ? std::optional<std::string>("no socket") : std::nullopt);
    parts_->fail_discovery_starts(c.create_fails ? std::nullopt : std::optional<std::string>("register: collision"));
    ASSERT_TRUE(start(true)) << c.warning;
    EXPECT_EQ(logs.count(c.warning), 1) << logs.text();
    EXPECT_EQ(logs.count("channel service: discovery attached"), 0);
    EXPECT_EQ(logs.count("mDNS discovery started"), 0);
    EXPECT_EQ(service_->discovery(), nullptr);
    EXPECT_TRUE(answer_of(*parts_->transports().back(), 1, "health").ok);
    test::on_test_runtime(service_->stop_transport());  // so that the next case starts one
  }
}

TEST_F(ChannelServiceTest, OneTransportAtMostAndAStopEndsItsListenerAndDiscovery) {
  ASSERT_TRUE(start(true));
  ASSERT_TRUE(start(true)) << "a second start while one runs does nothing";
  ASSERT_EQ(parts_->transports().size(), 1u);
  auto first = parts_->transports()[0];
  auto first_discovery = parts_->discoveries().at(0);
  EXPECT_TRUE(answer_of(*first, 1, "health").ok);

  // Switched off: detached and stopped, so no peer keeps any access.
  test::on_test_runtime(service_->stop_transport());
  EXPECT_FALSE(service_->transport_attached());
  EXPECT_EQ(service_->discovery(), nullptr);
  EXPECT_FALSE(first_discovery->running());
  ASSERT_TRUE(test::eventually([&] { return logs_.count("p2p inbound channel closed, stopping listener") == 1; }, 5s));
  test::on_test_runtime(service_->stop_transport());  // nothing attached: nothing done

  // Not reachable from the LAN: the next one binds loopback only.
  ASSERT_TRUE(test::on_test_runtime(service_->start_transport(std::nullopt, false, pool(), false)));
  ASSERT_EQ(parts_->configs().size(), 2u);
  EXPECT_FALSE(parts_->configs()[0].loopback_only);
  EXPECT_TRUE(parts_->configs()[1].loopback_only);
  EXPECT_EQ(service_->transport(), parts_->transports().at(1));
}

TEST_F(ChannelServiceTest, ChannelMessagesReachTheClientAttachedAfterTheStart) {
  ASSERT_TRUE(start(false));
  auto transport = parts_->transports().at(0);
  transport->admit(kServicePeer);
  const p2p::EventFrame message{"channel.message", utils::json::Value(Json{{"channelId", "c"}, {"target", "t"}}),
                                std::nullopt};
  transport->deliver(kServicePeer, message);
  ASSERT_TRUE(test::eventually([&] { return logs_.count("rpc call failed: rpc not attached") == 1; }, 5s));

  test::PipeSkillHost host;
  service_->set_rpc(host.client());
  EXPECT_EQ(logs_.count("channel service: rpc client attached"), 1);
  transport->deliver(kServicePeer, message);
  ASSERT_TRUE(test::eventually([&] { return host.calls().size() == 1; }, 5s));
  EXPECT_EQ(host.calls()[0].params["channelId"], "c");
}

// The QUIC transport itself: a relay address it cannot read is only warned about.
TEST_F(ChannelServiceTest, TheQuicTransportFallsBackFromAnUnreadableRelayAndEndsWithTheService) {
  auto service = std::make_shared<ChannelService>(nullptr, nullptr);
  auto started = test::on_test_runtime(service->start_transport("not a relay", false, pool(), true));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(logs_.count("invalid relay_url, falling back to default relay"), 1) << logs_.text();
  ASSERT_TRUE(service->transport_attached());
  EXPECT_EQ(service->transport()->local_id().size(), 64u);
  test::on_test_runtime(service->shutdown(5s));
  EXPECT_EQ(logs_.count("p2p inbound channel closed, stopping listener"), 1) << logs_.text();
}

}  // namespace
}  // namespace zq::services::channel
