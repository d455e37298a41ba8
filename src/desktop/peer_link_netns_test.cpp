// The peer link end to end, in a network namespace of its own (multicast
// never leaves it): two real programs with peer-to-peer and LAN discovery on
// find and link each other, and a peer of the test's own works on the board
// of the one that linked it while one it never linked gets no connection.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "p2p/mdns/mdns_discovery.h"
#include "p2p/quic_peer_transport.h"
#include "services/app/config/config_file.h"
#include "tests/support/eventually.h"
#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// One program over its own data, HOME and port, its settings switching
// peer-to-peer and LAN discovery on.
class LinkedDesktop {
 public:
  LinkedDesktop() {
    std::filesystem::create_directories(dir_.path() / "data");
    auto settings = services::config::Config::defaults();
    settings.channels.p2p.enabled = true;
    settings.channels.p2p.mdns_enabled = true;
    EXPECT_TRUE(services::config::save_config_file(settings, dir_.path() / "data" / "config.json"));
    desktop_.emplace(dir_.path(), test::HeadlessDesktopOptions{.env = {{"HOME", dir_.path().string()}}});
    id_ = info()["p2p_node_id"].get<std::string>();
  }

  const std::string& id() const { return id_; }
  Json call(std::string_view method, std::string_view target, std::optional<Json> body = {}) {
    test::HeaderList headers;
    std::string text;
    if (body) {
      headers.emplace_back("Content-Type", "application/json");
      text = body->dump();
    }
    auto reply = test::HttpClient(desktop_->port()).request(method, target, std::move(headers), std::move(text));
    return Json::parse(reply.body, nullptr, false);
  }
  Json info() { return call("GET", "/api/network/info")["data"]; }
  Json connect(const std::string& peer) { return call("POST", "/api/network/peers/connect", Json{{"peer_id", peer}}); }
  bool lists(const char* which, const std::string& peer) {
    const Json peers = call("GET", "/api/network/peers")["data"][which];
    for (const auto& p : peers)
      if (p.value(std::string(which) == "connected" ? "id" : "endpoint_id", "") == peer) return true;
    return false;
  }

 private:
  test::TempDir dir_;
  std::optional<test::HeadlessDesktop> desktop_;
  std::string id_;
};

// A peer in the test: its own transport, advertised by its own discovery,
// whose resolved peers fill the transport's address book.
struct TestPeer {
  TestPeer() {
    p2p::P2pConfig config;
    config.enabled = true;
    auto made = test::on_test_runtime(p2p::QuicPeerTransport::create(test::test_runtime().executor(), config));
    EXPECT_TRUE(made) << made.error().to_string();
    transport = *made;
    std::weak_ptr<p2p::Transport> book = transport;
    auto found = p2p::MdnsDiscovery::create(
        transport->local_id(), transport->local_id(), transport->bound_port(), std::nullopt,
        [book, seen = seen](const std::string& id, const std::string& host, std::uint16_t port) {
          if (auto t = book.lock()) t->add_peer_address(id, p2p::PeerAddress{host, port});
          std::lock_guard lock(seen->mutex);
          seen->ids.insert(id);
        });
    EXPECT_TRUE(found) << found.error().to_string();
    discovery = *found;
    EXPECT_TRUE(test::on_test_runtime(discovery->start()));
  }
  ~TestPeer() {
    (void)test::on_test_runtime(discovery->stop());
    test::on_test_runtime(transport->shutdown());
  }
  p2p::Transport::Result connect(const std::string& id) { return test::on_test_runtime(transport->connect_to_peer(id)); }
  // Whether this peer's own discovery resolved `id`: before that it has no
  // address to dial, however long the other side has known it.
  bool resolved(const std::string& id) const {
    std::lock_guard lock(seen->mutex);
    return seen->ids.contains(id);
  }
  // One request to `id` and its answer.
  p2p::ResponseFrame ask(const std::string& id, std::uint64_t n, std::string method, Json params) {
    auto inbox = transport->subscribe();
    auto sent = test::on_test_runtime(transport->send_frame(
        id, p2p::RequestFrame{n, std::move(method), utils::json::Value(nlohmann::ordered_json::parse(params.dump()))}));
    EXPECT_TRUE(sent) << sent.error().to_string();
    for (int i = 0; i < 1000; ++i) {
      if (auto got = inbox.try_recv())
        if (auto* m = std::get_if<p2p::IncomingMessage>(&*got))
          if (auto* r = std::get_if<p2p::ResponseFrame>(&m->frame); r && r->id == n) return *r;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no answer to " << n;
    return {};
  }

  struct Seen {
    std::mutex mutex;
    std::set<std::string> ids;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::shared_ptr<p2p::Transport> transport;
  std::shared_ptr<p2p::MdnsDiscovery> discovery;
};

TEST(PeerLinkNetns, DesktopsFindAndLinkEachOtherAndAnswerOnlyThePeersTheyLinked) {
  if (!std::getenv("ZQ_NETNS")) GTEST_SKIP() << "sends multicast: runs in the zq_desktop_netns test only";
  LinkedDesktop a, b;
  ASSERT_EQ(a.id().size(), 64u);
  ASSERT_NE(a.id(), b.id());
  ASSERT_TRUE(test::eventually([&] { return a.lists("discovered", b.id()) && b.lists("discovered", a.id()); }, 120s));

  // a links b first, which b has not linked yet; then b links a, which a now admits.
  a.connect(b.id());
  Json linked;
  ASSERT_TRUE(test::eventually([&] { return (linked = b.connect(a.id()))["success"] == true; }, 60s, 500ms))
      << linked.dump();
  ASSERT_TRUE(test::eventually([&] { return a.lists("connected", b.id()) && b.lists("connected", a.id()); }, 30s));

  TestPeer peer;
  ASSERT_TRUE(test::eventually(
      [&] { return a.lists("discovered", peer.transport->local_id()) && peer.resolved(a.id()); }, 120s));
  a.connect(peer.transport->local_id());  // a admits it; it has not linked a, so this dial is refused
  std::string dialed;  // what the last dial ended with, for the report
  ASSERT_TRUE(test::eventually([&] {
    auto made = peer.connect(a.id());
    dialed = made ? "connected" : made.error().to_string();
    return made.has_value();
  }, 60s, 200ms)) << dialed;
  ASSERT_TRUE(test::eventually([&] { return a.lists("connected", peer.transport->local_id()); }, 30s));

  const auto project = a.call("POST", "/api/projects", Json{{"name", "shared"}, {"repositories", Json::array()}});
  ASSERT_EQ(project["success"], true) << project.dump();
  const std::string project_id = project["data"]["id"];
  auto created = peer.ask(a.id(), 1, "tasks.create", {{"project_id", project_id}, {"title", "from a peer"}});
  ASSERT_TRUE(created.ok) << created.error.value_or("");
  auto listed = peer.ask(a.id(), 2, "tasks.list", {{"project_id", project_id}});
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.payload->get().size(), 1u);
  EXPECT_EQ(listed.payload->get()[0]["title"], "from a peer");
  EXPECT_EQ(a.call("GET", "/api/tasks?project_id=" + project_id)["data"][0]["title"], "from a peer");

  // A peer a never linked is refused at the handshake and listed nowhere.
  TestPeer stranger;
  ASSERT_TRUE(test::eventually(
      [&] { return a.lists("discovered", stranger.transport->local_id()) && stranger.resolved(a.id()); }, 120s));
  std::string last;  // what the last dial ended with, for the report
  ASSERT_TRUE(test::eventually([&] {
    auto refused = stranger.connect(a.id());
    last = refused ? "connected" : refused.error().to_string();
    return last.ends_with(": not admitted");
  }, 60s, 200ms)) << last;
  EXPECT_FALSE(a.lists("connected", stranger.transport->local_id()));
  EXPECT_TRUE(stranger.transport->connected_peers().empty());
}

}  // namespace
}  // namespace zq::desktop
