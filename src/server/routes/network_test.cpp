#include "server/routes/network.h"

#include "p2p/quic_peer_transport.h"
#include "server/routes/routes_test_fixture.h"
#include "services/peers/channel/channel_service.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_peer_parts.h"
#include "utils/process/env.h"

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The variables the info route reads, restored after each test.
class NetworkRoutes : public ApiTest {
 protected:
  NetworkRoutes() {
    for (const char* name : kNetworkVariables) saved_.emplace_back(name, utils::env::get(name));
  }
  ~NetworkRoutes() override {
    for (const auto& [name, value] : saved_) value ? utils::env::set(name, *value) : utils::env::unset(name);
  }
  using Variables = std::vector<std::pair<const char*, std::optional<std::string>>>;
  static void env(const Variables& values) {
    for (const char* name : kNetworkVariables) utils::env::unset(name);
    for (const auto& [name, value] : values)
      if (value) utils::env::set(name, *value);
  }
  Json info() { return json(call("GET", "/api/network/info"))["data"]; }
  void probe(std::optional<std::string> primary, std::vector<std::string> interfaces) {
    state_->address_probe = {[primary] { return primary; }, [interfaces] { return interfaces; }};
    server_.emplace(router(*state_));
  }
  std::shared_ptr<p2p::Transport> start_p2p() {
    auto started = test::on_test_runtime(state_->channel_service->start_transport(std::nullopt, false, state_->db.pool(), true));
    EXPECT_TRUE(started) << started.error();
    return state_->channel_service->transport();
  }

  static constexpr const char* kNetworkVariables[] = {"BACKEND_PORT", "PORT", "FRONTEND_PORT", "HOST"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(NetworkRoutes, PortsAndLanAccessFollowTheEnvironment) {
  struct Case {
    Variables env;
    Json backend, frontend, lan;
  };
  const std::vector<Case> cases = {
      {{}, 0, nullptr, false},  // unset HOST: the server binds loopback
      {{{"HOST", "0.0.0.0"}}, 0, nullptr, true},
      {{{"HOST", "127.0.0.1"}}, 0, nullptr, false},
      {{{"HOST", " 0.0.0.0"}}, 0, nullptr, false},
      {{{"BACKEND_PORT", " 8080 "}, {"PORT", "1"}}, 8080, nullptr, false},
      {{{"BACKEND_PORT", "70000"}}, 0, nullptr, false},
      {{{"PORT", "19420"}, {"FRONTEND_PORT", "+3000"}}, 19420, 3000, false},
      {{{"BACKEND_PORT", "abc"}, {"PORT", "19420"}, {"FRONTEND_PORT", "-1"}}, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    env(c.env);
    const auto data = info();
    EXPECT_EQ(data["backend_port"], c.backend) << data.dump();
    EXPECT_EQ(data["frontend_port"], c.frontend) << data.dump();
    EXPECT_EQ(data["lan_accessible"], c.lan) << data.dump();
  }
  for (std::string_view bad : {"", "+", "1 2", "0x10", "65536", "++1"}) EXPECT_EQ(network::read_port(bad), std::nullopt) << bad;
  EXPECT_EQ(network::read_port("\t65535\n"), 65535);
}

TEST_F(NetworkRoutes, AddressesListThePrimaryFirstEachOnceWithoutLoopback) {
  struct Case {
    std::optional<std::string> primary;
    std::vector<std::string> interfaces;
    Json listed;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"127.0.0.1", "::1", "127.8.0.1"}, Json::array()},
      {"192.168.1.5", {"127.0.0.1", "10.0.0.2", "192.168.1.5", "fe80::1", "10.0.0.2"},
       {"192.168.1.5", "10.0.0.2", "fe80::1"}},
      {std::nullopt, {"2001:db8::7", "::ffff:127.0.0.1"}, {"2001:db8::7", "::ffff:127.0.0.1"}},
  };
  for (const auto& c : cases) {
    probe(c.primary, c.interfaces);
    EXPECT_EQ(info()["local_ips"], c.listed);
  }
}

TEST_F(NetworkRoutes, WithPeerToPeerOffEveryRouteAnswersInTheEnvelope) {
  env({});
  auto r = call("GET", "/api/network/info");
  ASSERT_EQ(r.status, 200u);
  EXPECT_TRUE(json(r)["data"]["p2p_node_id"].is_null());
  EXPECT_EQ(json(call("GET", "/api/network/peers"))["data"], (Json{{"discovered", Json::array()}, {"connected", Json::array()}}));
  const std::string unavailable =
      R"({"success":false,"data":null,"error_data":null,"message":"p2p error: p2p transport not available"})";
  auto connect = call("POST", "/api/network/peers/connect", Json{{"peer_id", "x"}});
  EXPECT_EQ(connect.status, 200u);
  EXPECT_EQ(connect.body, unavailable);
  auto disconnect = call("POST", "/api/network/peers/x/disconnect");
  EXPECT_EQ(disconnect.status, 503u);
  EXPECT_EQ(disconnect.body, unavailable);
  EXPECT_EQ(call("POST", "/api/network/peers/connect", Json{{"peer_id", 7}}).status, 422u);
}

TEST_F(NetworkRoutes, PeersAreListedLinkedAndUnlinkedThroughTheTransport) {
  auto transport = start_p2p();
  ASSERT_TRUE(transport);
  EXPECT_EQ(info()["p2p_node_id"], transport->local_id());
  EXPECT_EQ(json(call("GET", "/api/network/peers"))["data"], (Json{{"discovered", Json::array()}, {"connected", Json::array()}}));

  // An extra key is ignored; the transport's own refusal is the message.
  auto odd = json(call("POST", "/api/network/peers/connect", Json{{"peer_id", "x"}, {"extra", 1}}));
  EXPECT_EQ(odd["success"], false);
  EXPECT_TRUE(odd["message"].get<std::string>().starts_with("p2p error: connection failed to peer x: invalid peer address: "))
      << odd.dump();

  // A peer of the test's own: linked here (no address known yet), then it dials in.
  p2p::P2pConfig config;
  config.enabled = true;
  p2p::EndpointOptions at;
  at.bind_address = "127.0.0.1";
  auto made = test::on_test_runtime(p2p::QuicPeerTransport::create(test::test_runtime().executor(), config, at));
  ASSERT_TRUE(made) << made.error().to_string();
  auto peer = *made;
  auto linking = json(call("POST", "/api/network/peers/connect", Json{{"peer_id", peer->local_id()}}));
  EXPECT_EQ(linking["message"], "p2p error: connection failed to peer " + peer->local_id() + ": no known address for peer");
  peer->add_peer_address(transport->local_id(), p2p::PeerAddress{"127.0.0.1", transport->bound_port()});
  auto dialled = test::on_test_runtime(peer->connect_to_peer(transport->local_id()));
  ASSERT_TRUE(dialled) << dialled.error().to_string();
  const Json connected = {{{"id", peer->local_id()}, {"display_name", nullptr}, {"connected", true}, {"latency_ms", nullptr}}};
  ASSERT_TRUE(test::eventually([&] { return json(call("GET", "/api/network/peers"))["data"]["connected"] == connected; }, 5s));

  // A discovery's peers are listed as found.
  auto discovery = std::make_shared<test::FakeDiscovery>(test::FakeDiscovery::Built{}, nullptr, std::nullopt);
  discovery->resolve({"e1", "a1", std::nullopt, p2p::DiscoverySource::Mdns}, "192.0.2.1", 1);
  state_->channel_service->set_discovery(discovery);
  EXPECT_EQ(json(call("GET", "/api/network/peers"))["data"]["discovered"],
            (Json{{{"endpoint_id", "e1"}, {"display_name", nullptr}, {"addr", "a1"}, {"source", "Mdns"}}}));

  EXPECT_EQ(call("POST", "/api/network/peers/" + peer->local_id() + "/disconnect").body,
            R"({"success":true,"data":null,"error_data":null,"message":null})");
  auto again = call("POST", "/api/network/peers/" + peer->local_id() + "/disconnect");
  EXPECT_EQ(again.status, 404u);
  EXPECT_EQ(json(again)["message"], "p2p error: peer not found: " + peer->local_id());
  auto nobody = call("POST", "/api/network/peers/nobody/disconnect");
  EXPECT_EQ(nobody.status, 404u);
  EXPECT_EQ(json(nobody)["message"], "p2p error: peer not found: nobody");
  test::on_test_runtime(peer->shutdown());
}

}  // namespace
}  // namespace zq::server::routes::testing
