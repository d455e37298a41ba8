#include "p2p/quic_peer_transport.h"

#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <thread>

namespace zq::p2p {
namespace {

using namespace std::chrono_literals;
using Receiver = utils::Broadcast<IncomingMessage>::Receiver;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  return test::eventually(condition, limit);
}

// The next message within `limit`, skipping nothing: a lag notice or the
// channel's end fails the test.
std::optional<IncomingMessage> next_message(Receiver& rx, std::chrono::milliseconds limit = 5s) {
  std::optional<IncomingMessage> out;
  eventually(
      [&] {
        auto r = rx.try_recv();
        if (!r) return false;
        if (auto* m = std::get_if<IncomingMessage>(&*r)) out = std::move(*m);
        else ADD_FAILURE() << "not a message";
        return true;
      },
      limit);
  return out;
}

std::vector<std::string> peer_ids(const Transport& t) {
  std::vector<std::string> ids;
  for (const auto& p : t.connected_peers()) ids.push_back(p.peer_id);
  return ids;
}

std::vector<std::uint8_t> raw_stream(std::uint32_t announced, const std::string& body) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(announced >> 24), static_cast<std::uint8_t>(announced >> 16),
                                static_cast<std::uint8_t>(announced >> 8), static_cast<std::uint8_t>(announced)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An event frame's body padded to exactly `size` bytes.
std::string event_body_of_size(std::size_t size) {
  const std::string head = R"({"type":"event","event":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class QuicPeerTransportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& t : made_) test::on_test_runtime(t->shutdown());
  }

  std::shared_ptr<QuicPeerTransport> make(P2pConfig config = {}, std::chrono::milliseconds idle = 30s) {
    config.enabled = true;
    EndpointOptions options;
    options.bind_address = "127.0.0.1";
    options.idle_timeout = idle;
    auto t = test::on_test_runtime(QuicPeerTransport::create(test::test_runtime().executor(), config, options));
    EXPECT_TRUE(t.has_value()) << t.error().to_string();
    made_.push_back(*t);
    return *t;
  }

  static void knows(Transport& who, const Transport& whom) {
    who.add_peer_address(whom.local_id(), PeerAddress{"127.0.0.1", whom.bound_port()});
  }

  static Transport::Result connect(Transport& from, const std::string& id) {
    return test::on_test_runtime(from.connect_to_peer(id));
  }

  static Transport::Result send(Transport& from, const std::string& id, const Frame& frame) {
    return test::on_test_runtime(from.send_frame(id, frame));
  }

  // b's user links a without b knowing where a is: a dial that finds no
  // address, which still admits a.
  static void admit(Transport& b, const Transport& a) {
    auto r = connect(b, a.local_id());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "connection failed to peer " + a.local_id() + ": no known address for peer");
    EXPECT_TRUE(b.is_admitted(a.local_id()));
  }

  // Both users link; a dials b, and both list each other.
  void link(Transport& a, Transport& b) {
    admit(b, a);
    knows(a, b);
    auto r = connect(a, b.local_id());
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_TRUE(eventually([&] { return peer_ids(b) == std::vector{a.local_id()}; }));
    ASSERT_EQ(peer_ids(a), std::vector{b.local_id()});
  }

  test::LogCapture logs_;
  std::vector<std::shared_ptr<QuicPeerTransport>> made_;
};

TEST_F(QuicPeerTransportTest, LinkedPeersExchangeFramesBothWaysUnderTheirProvedIds) {
  auto a = make();
  auto b = make();
  EXPECT_NE(a->local_id(), b->local_id());
  EXPECT_EQ(a->local_id().size(), 64u);
  EXPECT_EQ(test::on_test_runtime(a->local_addr()).value(), a->local_id());
  link(*a, *b);
  EXPECT_EQ(logs_.count("connected to peer peer_id=" + b->local_id()), 1);
  EXPECT_EQ(logs_.count("accepted incoming connection peer_id=" + a->local_id()), 1);
  EXPECT_TRUE(a->is_admitted(b->local_id()));

  auto at_a = a->subscribe();
  auto at_b = b->subscribe();
  ASSERT_TRUE(send(*a, b->local_id(), RequestFrame{7, "health", std::nullopt}).has_value());
  auto got = next_message(at_b);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->peer_id, a->local_id());
  EXPECT_EQ(std::get<RequestFrame>(got->frame), (RequestFrame{7, "health", std::nullopt}));

  ResponseFrame answer{7, true, utils::json::Value(nlohmann::ordered_json{{"status", "ok"}}), std::nullopt};
  ASSERT_TRUE(send(*b, a->local_id(), answer).has_value());
  got = next_message(at_a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->peer_id, b->local_id());
  EXPECT_EQ(std::get<ResponseFrame>(got->frame), answer);
}

TEST_F(QuicPeerTransportTest, FrameSizeLimitCostsOnlyItsOwnStream) {
  auto a = make();
  auto b = make();
  link(*a, *b);
  auto at_b = b->subscribe();
  auto send_raw = [&](std::vector<std::uint8_t> bytes) {
    return test::on_test_runtime(a->send_stream(b->local_id(), std::move(bytes)));
  };

  ASSERT_TRUE(send_raw(raw_stream(kMaxFrameSize, event_body_of_size(kMaxFrameSize))).has_value());
  auto got = next_message(at_b);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::get<EventFrame>(got->frame).event.size(), kMaxFrameSize - 27);

  ASSERT_TRUE(send_raw(raw_stream(kMaxFrameSize + 1, event_body_of_size(kMaxFrameSize + 1))).has_value());
  ASSERT_TRUE(eventually([&] {
    return logs_.count("read frame error: codec error: frame too large: 524289 bytes (max 524288) peer_id=" +
                       a->local_id()) == 1;
  }));
  ASSERT_TRUE(send_raw({0x00, 0x00}).has_value());
  ASSERT_TRUE(eventually([&] {
    return logs_.count("read frame error: io error: stream ended after 2 of 4 length bytes peer_id=" + a->local_id()) == 1;
  }));
  ASSERT_TRUE(send(*a, b->local_id(), EventFrame{"after", std::nullopt, 1}).has_value());
  got = next_message(at_b);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::get<EventFrame>(got->frame), (EventFrame{"after", std::nullopt, 1}));
  EXPECT_FALSE(at_b.try_recv().has_value());  // neither refused stream published anything
  EXPECT_EQ(peer_ids(*b), std::vector{a->local_id()});
}

TEST_F(QuicPeerTransportTest, PeerNotAdmittedIsClosedAfterTheHandshakeUntilLinked) {
  auto a = make();
  auto b = make();
  auto at_a = a->subscribe();
  knows(*b, *a);
  auto refused = connect(*b, a->local_id());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "connection failed to peer " + a->local_id() + ": not admitted");
  EXPECT_TRUE(peer_ids(*a).empty());
  EXPECT_TRUE(peer_ids(*b).empty());
  EXPECT_FALSE(at_a.try_recv().has_value());

  admit(*a, *b);
  ASSERT_TRUE(connect(*b, a->local_id()).has_value());
  ASSERT_TRUE(eventually([&] { return peer_ids(*a) == std::vector{b->local_id()}; }));
  ASSERT_TRUE(send(*b, a->local_id(), EventFrame{"hello", std::nullopt, std::nullopt}).has_value());
  auto got = next_message(at_a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->peer_id, b->local_id());

  // Disconnecting withdraws the link: the next attempt is refused again.
  ASSERT_TRUE(test::on_test_runtime(a->disconnect_peer(b->local_id())).has_value());
  EXPECT_FALSE(a->is_admitted(b->local_id()));
  ASSERT_TRUE(eventually([&] { return peer_ids(*b).empty(); }));
  auto again = connect(*b, a->local_id());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "connection failed to peer " + a->local_id() + ": not admitted");
}

TEST_F(QuicPeerTransportTest, TwoUsersLinkingInTurnMeetOnTheSecondDial) {
  auto a = make();
  auto b = make();
  knows(*a, *b);
  knows(*b, *a);
  // a's user links first: b proves its key and refuses until its own user links.
  auto first = connect(*a, b->local_id());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().to_string(), "connection failed to peer " + b->local_id() + ": not admitted");
  EXPECT_TRUE(a->is_admitted(b->local_id()));
  EXPECT_FALSE(b->is_admitted(a->local_id()));
  // b's user links next, and a lets that dial in.
  ASSERT_TRUE(connect(*b, a->local_id()).has_value());
  ASSERT_TRUE(eventually([&] { return peer_ids(*a) == std::vector{b->local_id()}; }));
  EXPECT_EQ(peer_ids(*b), std::vector{a->local_id()});
}

TEST_F(QuicPeerTransportTest, DialHoldsOnlyForTheKeyDialledAndTheOneProtocol) {
  auto a = make();
  auto b = make();
  auto c = make();
  admit(*b, *a);
  // b's address given as c's: b proves its own key, not c's.
  a->add_peer_address(c->local_id(), PeerAddress{"127.0.0.1", b->bound_port()});
  auto mismatch = connect(*a, c->local_id());
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().to_string(), "connection failed to peer " + c->local_id() + ": peer key mismatch");
  EXPECT_TRUE(peer_ids(*a).empty());
  EXPECT_TRUE(peer_ids(*b).empty());

  P2pConfig other;
  other.alpn = "zelqo/other/1";
  auto d = make(other);
  admit(*a, *d);
  knows(*d, *a);
  auto wrong_protocol = connect(*d, a->local_id());
  ASSERT_FALSE(wrong_protocol.has_value());
  EXPECT_TRUE(wrong_protocol.error().is<P2pError::ConnectionFailed>()) << wrong_protocol.error().to_string();
  EXPECT_TRUE(peer_ids(*a).empty());
}

TEST_F(QuicPeerTransportTest, OperationsOnUnknownPeersFailWithTheirTexts) {
  auto a = make();
  auto b = make();
  link(*a, *b);
  const std::string unknown(64, 'a');
  std::string upper = b->local_id();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  struct Case {
    std::function<Transport::Result()> op;
    std::string text;
  };
  const Case cases[] = {
      {[&] { return send(*a, unknown, EventFrame{"x", std::nullopt, std::nullopt}); }, "peer not found: " + unknown},
      {[&] { return send(*a, upper, EventFrame{"x", std::nullopt, std::nullopt}); }, "peer not found: " + upper},
      {[&] { return test::on_test_runtime(a->disconnect_peer(unknown)); }, "peer not found: " + unknown},
      {[&] { return connect(*a, "not-a-key"); },
       "connection failed to peer not-a-key: invalid peer address: expected 64 hexadecimal digits, got 9 characters"},
      {[&] { return connect(*a, std::string(63, 'a') + "g"); },
       "connection failed to peer " + std::string(63, 'a') + "g: invalid peer address: invalid hexadecimal digit"},
      {[&] { return connect(*a, unknown); }, "connection failed to peer " + unknown + ": no known address for peer"},
  };
  for (const auto& c : cases) {
    auto r = c.op();
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
}

TEST_F(QuicPeerTransportTest, DialIntoASilentSocketTimesOut) {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket silent(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  P2pConfig config;
  config.connect_timeout_ms = 300;
  auto a = make(config);
  const std::string id(64, 'b');
  a->add_peer_address(id, PeerAddress{"127.0.0.1", silent.local_endpoint().port()});
  auto r = connect(*a, id);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "timeout after 300ms");
  EXPECT_TRUE(peer_ids(*a).empty());
  EXPECT_FALSE(a->is_admitted(id)) << "a dial that failed admits nothing";
}

TEST_F(QuicPeerTransportTest, TheAddressBookHoldsBoundedPeersAndAddresses) {
  auto a = make();
  auto b = make();
  admit(*b, *a);
  // Any LAN host may advertise: keys that are none are dropped, and the
  // book stops taking new peers when full.
  a->add_peer_address("not a key", PeerAddress{"127.0.0.1", 1});
  for (int i = 0; i < 300; ++i) {
    char id[65];
    std::snprintf(id, sizeof id, "%064x", i + 1);
    a->add_peer_address(id, PeerAddress{"127.0.0.1", 1});
  }
  knows(*a, *b);
  auto full = connect(*a, b->local_id());
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().to_string(), "connection failed to peer " + b->local_id() + ": no known address for peer");

  // A peer keeps its latest addresses only; those still reach it.
  auto c = make();
  auto d = make();
  admit(*d, *c);
  for (std::uint16_t port = 1; port <= 20; ++port) c->add_peer_address(d->local_id(), PeerAddress{"127.0.0.1", port});
  knows(*c, *d);
  auto linked = connect(*c, d->local_id());
  ASSERT_TRUE(linked.has_value()) << linked.error().to_string();
}

TEST_F(QuicPeerTransportTest, ConnectingTwiceKeepsTheNewerConnectionOnly) {
  auto a = make();
  auto b = make();
  link(*a, *b);
  ASSERT_TRUE(connect(*a, b->local_id()).has_value());
  // The first connection's close must not take the newer one's entry with it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(peer_ids(*a), std::vector{b->local_id()});
  EXPECT_EQ(peer_ids(*b), std::vector{a->local_id()});
  auto at_b = b->subscribe();
  ASSERT_TRUE(send(*a, b->local_id(), EventFrame{"still", std::nullopt, std::nullopt}).has_value());
  EXPECT_TRUE(next_message(at_b).has_value());
}

TEST_F(QuicPeerTransportTest, DisconnectRemovesThePeerOnBothSidesOnce) {
  auto a = make();
  auto b = make();
  link(*a, *b);
  ASSERT_TRUE(test::on_test_runtime(a->disconnect_peer(b->local_id())).has_value());
  EXPECT_TRUE(peer_ids(*a).empty());
  EXPECT_EQ(logs_.count("disconnected peer peer_id=" + b->local_id()), 1);
  ASSERT_TRUE(eventually([&] { return peer_ids(*b).empty(); }));
  EXPECT_EQ(logs_.count("recv stream closed: disconnect peer_id=" + a->local_id()), 1);
  auto twice = test::on_test_runtime(a->disconnect_peer(b->local_id()));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().to_string(), "peer not found: " + b->local_id());
}

TEST_F(QuicPeerTransportTest, ShutdownClosesConnectionsAndTheEndpoint) {
  auto idle = make();
  test::on_test_runtime(idle->shutdown());
  EXPECT_EQ(logs_.count("closed connection"), 0);
  EXPECT_EQ(logs_.count("accept loop: endpoint closed"), 0);
  EXPECT_EQ(logs_.count("accept loop exited"), 1);
  EXPECT_EQ(logs_.count("peer transport shut down"), 1);

  auto a = make();
  auto b = make();
  link(*a, *b);
  auto at_a = a->subscribe();
  test::on_test_runtime(a->shutdown());
  EXPECT_EQ(logs_.count("closed connection peer_id=" + b->local_id()), 1);
  EXPECT_TRUE(peer_ids(*a).empty());
  ASSERT_TRUE(eventually([&] { return peer_ids(*b).empty(); }));
  EXPECT_EQ(logs_.count("recv stream closed: shutdown peer_id=" + a->local_id()), 1);
  // The inbound channel closes for its receivers, old and new.
  auto r = at_a.try_recv();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<utils::Closed>(*r));
  auto late = a->subscribe().try_recv();
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(std::holds_alternative<utils::Closed>(*late));
  EXPECT_FALSE(connect(*a, b->local_id()).has_value());
  EXPECT_TRUE(send(*a, b->local_id(), EventFrame{"x", std::nullopt, std::nullopt}).error().is<P2pError::PeerNotFound>());
}

TEST_F(QuicPeerTransportTest, VanishedPeerIsRemovedAfterTheIdleTime) {
  auto a = make({}, 600ms);
  auto b = make({}, 600ms);
  link(*a, *b);
  b->drop_socket_for_testing();
  ASSERT_TRUE(eventually([&] { return peer_ids(*a).empty(); }, 5s));
  EXPECT_EQ(logs_.count("recv stream closed: idle timeout peer_id=" + b->local_id()), 1);
}

TEST_F(QuicPeerTransportTest, SubscriberThatDoesNotReadIsToldOnceWhatItLost) {
  auto a = make();
  auto b = make();
  link(*a, *b);
  auto reader = b->subscribe();
  auto sleeper = b->subscribe();
  for (std::uint64_t i = 0; i < 300; ++i)
    ASSERT_TRUE(send(*a, b->local_id(), EventFrame{"n", std::nullopt, i}).has_value());
  // The reader accounts for every frame, read or lost: all 300 arrived.
  std::uint64_t seen = 0;
  ASSERT_TRUE(eventually([&] {
    while (auto r = reader.try_recv())
      seen += std::holds_alternative<utils::Lagged>(*r) ? std::get<utils::Lagged>(*r).skipped : 1;
    return seen == 300;
  }));
  auto first = sleeper.try_recv();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(std::holds_alternative<utils::Lagged>(*first));
  EXPECT_EQ(std::get<utils::Lagged>(*first).skipped, 300u - 256u);
  int messages = 0;
  while (auto r = sleeper.try_recv()) {
    ASSERT_TRUE(std::holds_alternative<IncomingMessage>(*r));
    ++messages;
  }
  EXPECT_EQ(messages, 256);
}

TEST_F(QuicPeerTransportTest, RelaySettingIsReportedAndPeersAreDialledDirectly) {
  P2pConfig bad;
  bad.relay_url = "not a url";
  P2pConfig good;
  good.relay_url = "https://user:secret@relay.example.org:443/";
  auto a = make(bad);
  auto b = make(good);
  EXPECT_EQ(logs_.count("invalid relay_url, falling back to default relay e=relative URL without a base"), 1);
  EXPECT_EQ(logs_.count("relay servers are not supported in this build; peers are dialled directly "
                        "relay_url=https://relay.example.org:443/"),
            1);
  EXPECT_EQ(logs_.count("secret"), 0);
  link(*a, *b);
}

}  // namespace
}  // namespace zq::p2p
