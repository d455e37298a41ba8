#include "services/peers/channel/inbound_listener.h"

#include "tests/support/eventually.h"
#include "tests/support/fake_peer_transport.h"
#include "tests/support/log_capture.h"
#include "tests/support/pipe_skill_host.h"
#include "tests/support/test_runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace zq::services::channel {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

const std::string kListenerPeer(64, 'p');
const std::string kListenerStranger(64, 's');

class InboundListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { transport_->admit(kListenerPeer); }
  void TearDown() override {
    transport_->close_inbound();
    EXPECT_TRUE(test::eventually([&] { return logs_.count("p2p inbound channel closed, stopping listener") == 1; }, 5s));
  }

  void start(std::shared_ptr<skills::JsonRpcClient> rpc) {
    rpc_ = std::move(rpc);
    RequestHandler handle = [this](std::string method, ordered_json params,
                                   std::uint64_t id) -> boost::asio::awaitable<p2p::ResponseFrame> {
      handled_.push_back({method, params});
      if (method == "big") co_return p2p::ResponseFrame{id, true, utils::json::Value(ordered_json(std::string(600'000, 'x'))), std::nullopt};
      co_return p2p::ResponseFrame{id, true, utils::json::Value(ordered_json{{"method", method}}), std::nullopt};
    };
    RpcSource source = [this] { return rpc_; };
    boost::asio::co_spawn(test::test_runtime().executor(),
                          run_inbound_listener(transport_->subscribe(), transport_, std::move(handle), std::move(source)),
                          boost::asio::detached);
  }

  static p2p::Frame channel_message(std::optional<ordered_json> payload, std::string name = "channel.message") {
    return p2p::EventFrame{std::move(name),
                           payload ? std::optional(utils::json::Value(std::move(*payload))) : std::nullopt, std::nullopt};
  }

  test::LogCapture logs_;
  std::shared_ptr<test::FakePeerTransport> transport_ = std::make_shared<test::FakePeerTransport>();
  std::shared_ptr<skills::JsonRpcClient> rpc_;
  std::vector<std::pair<std::string, ordered_json>> handled_;  // the listener's task only
};

TEST_F(InboundListenerTest, ChannelMessagesBecomeChannelsSendWithUnknownForMissingMembers) {
  test::PipeSkillHost host;
  start(host.client());
  struct Case {
    std::optional<ordered_json> payload;
    ordered_json params;
  };
  const std::vector<Case> cases = {
      {ordered_json{{"channelId", "c1"}, {"target", "t1"}, {"text", "hi"}},
       {{"channelId", "c1"}, {"target", "t1"}, {"content", {{"channelId", "c1"}, {"target", "t1"}, {"text", "hi"}}}}},
      {ordered_json::object(), {{"channelId", "unknown"}, {"target", "unknown"}, {"content", ordered_json::object()}}},
      {ordered_json{{"channelId", 7}, {"target", "t"}},
       {{"channelId", "unknown"}, {"target", "t"}, {"content", {{"channelId", 7}, {"target", "t"}}}}},
      {std::nullopt, {{"channelId", "unknown"}, {"target", "unknown"}, {"content", nullptr}}},
  };
  for (const auto& c : cases) transport_->deliver(kListenerPeer, channel_message(c.payload));
  // Neither a name differing in case or by a character, a response, nor a stranger's message is forwarded.
  transport_->deliver(kListenerPeer, channel_message(ordered_json::object(), "Channel.message"));
  transport_->deliver(kListenerPeer, channel_message(ordered_json::object(), "channel.messages"));
  transport_->deliver(kListenerPeer, p2p::ResponseFrame{1, true, std::nullopt, std::nullopt});
  transport_->deliver(kListenerStranger, channel_message(ordered_json::object()));
  transport_->deliver(kListenerPeer, channel_message(ordered_json{{"channelId", "last"}}));
  ASSERT_TRUE(test::eventually([&] { return host.calls().size() == cases.size() + 1; }, 5s));
  std::this_thread::sleep_for(100ms);
  auto calls = host.calls();
  ASSERT_EQ(calls.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(calls[i].method, "channels.send");
    EXPECT_EQ(calls[i].params, cases[i].params) << i;
  }
  EXPECT_EQ(calls.back().params["channelId"], "last");
  EXPECT_EQ(logs_.count("p2p → channel forwarded channel_id=c1 target=t1"), 1);
  EXPECT_TRUE(transport_->sent().empty());
}

TEST_F(InboundListenerTest, ForwardFailuresAreWarnedAndTheListenerGoesOn) {
  start(nullptr);  // before the skill host attached its client
  transport_->deliver(kListenerPeer, channel_message(ordered_json::object()));
  ASSERT_TRUE(test::eventually([&] {
    return logs_.count("failed to forward p2p message to channels: rpc call failed: rpc not attached peer_id=" +
                       kListenerPeer) == 1;
  }, 5s));
  // The host's own error, its silence past the limit, and its end, each in turn.
  test::PipeSkillHost host(test::PipeSkillHost::Mode::fail);
  rpc_ = host.client();
  const std::vector<std::pair<test::PipeSkillHost::Mode, std::string>> failures = {
      {test::PipeSkillHost::Mode::fail, "JSON-RPC error: no such channel"},
      {test::PipeSkillHost::Mode::never, "JSON-RPC timeout after 10000ms"},
  };
  std::size_t answered = 0;
  for (const auto& [mode, text] : failures) {
    host.set_mode(mode);
    transport_->deliver(kListenerPeer, channel_message(ordered_json::object()));
    transport_->deliver(kListenerPeer, p2p::RequestFrame{9, "health", std::nullopt});  // still answered after it
    ASSERT_TRUE(test::eventually([&] {
      return logs_.count("failed to forward p2p message to channels: rpc call failed: " + text) == 1;
    }, 5s)) << text;
    ASSERT_TRUE(test::eventually([&] { return transport_->sent().size() == answered + 1; }, 5s));
    ++answered;
  }
  host.exit();
  transport_->deliver(kListenerPeer, channel_message(ordered_json::object()));
  ASSERT_TRUE(test::eventually([&] {
    return logs_.count("failed to forward p2p message to channels: rpc call failed: skill host process exited unexpectedly") == 1;
  }, 5s));
}

TEST_F(InboundListenerTest, RequestsAreAnsweredOnlyForAdmittedPeersAndWithinTheFrameLimit) {
  start(nullptr);
  transport_->deliver(kListenerStranger, p2p::RequestFrame{1, "tasks.list", std::nullopt});
  transport_->deliver(kListenerPeer, p2p::RequestFrame{2, "health", std::nullopt});
  transport_->deliver(kListenerPeer, p2p::RequestFrame{3, "big", std::nullopt});
  ASSERT_TRUE(test::eventually([&] { return transport_->sent().size() == 3; }, 5s));
  auto sent = transport_->sent();
  EXPECT_EQ(sent[0].first, kListenerStranger);
  EXPECT_EQ(std::get<p2p::ResponseFrame>(sent[0].second),
            (p2p::ResponseFrame{1, false, std::nullopt, "peer not approved"}));
  EXPECT_EQ(std::get<p2p::ResponseFrame>(sent[1].second).payload->get(), (ordered_json{{"method", "health"}}));
  const auto& big = std::get<p2p::ResponseFrame>(sent[2].second);
  EXPECT_FALSE(big.ok);
  EXPECT_TRUE(big.error->starts_with("response too large: ")) << *big.error;
  EXPECT_TRUE(big.error->ends_with(" bytes (max 524288)")) << *big.error;
  ASSERT_EQ(handled_.size(), 2u);  // the stranger's request never reached the handler
  EXPECT_TRUE(handled_[0].second.is_null());

  transport_->fail_sends(p2p::P2pError{p2p::P2pError::PeerNotFound{kListenerPeer}});
  transport_->deliver(kListenerPeer, p2p::RequestFrame{4, "health", std::nullopt});
  ASSERT_TRUE(test::eventually([&] {
    return logs_.count("failed to send p2p rpc response: peer not found: " + kListenerPeer) == 1;
  }, 5s));
}

TEST_F(InboundListenerTest, MessagesArrivingDuringASlowCallAreLostWithOneNoticeThenTakenInOrder) {
  test::PipeSkillHost host(test::PipeSkillHost::Mode::answer, 1);  // the held call waits for the test alone
  host.hold(true);
  start(host.client());
  transport_->deliver(kListenerPeer, channel_message(ordered_json{{"channelId", "first"}}));
  ASSERT_TRUE(test::eventually([&] { return host.calls().size() == 1; }, 5s));
  for (int i = 0; i < 300; ++i) transport_->deliver(kListenerPeer, channel_message(ordered_json{{"channelId", std::to_string(i)}}));
  host.hold(false);
  ASSERT_TRUE(test::eventually([&] { return host.calls().size() == 1 + 256; }, 10s));
  EXPECT_EQ(logs_.count("p2p inbound listener lagged, dropped messages n=44"), 1);
  auto calls = host.calls();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(calls[1 + i].params["channelId"], std::to_string(44 + i));
}

}  // namespace
}  // namespace zq::services::channel
