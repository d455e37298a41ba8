/*
 * Drives the port choice against real loopback sockets: Busy objects occupy ports,
 * os_assigned_port supplies a number that was free a moment ago, and the log shows which branch
 * ran. The second test keeps a ChosenPort alive to show that its listener is what blocks the port.
 */
#include "desktop/port_choice.h"

#include "tests/support/log_capture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace zq::desktop {
namespace {

using boost::asio::ip::tcp;

// Holds a loopback port busy while it lives.
struct Busy {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

TEST(PortChoice, PreferredThenFallbackThenSystemAssigned) {
  Busy a, b;
  std::uint16_t free_port = os_assigned_port("127.0.0.1");
  ASSERT_TRUE(port_is_free("127.0.0.1", free_port));
  EXPECT_FALSE(port_is_free("127.0.0.1", a.port()));

  // The returned listener dies with this statement, which frees the port for the next choice.
  EXPECT_EQ(choose_port("127.0.0.1", free_port, a.port(), a.port()).port, free_port);

  test::LogCapture logs;
  EXPECT_EQ(choose_port("127.0.0.1", a.port(), free_port, free_port).port, free_port);
  EXPECT_EQ(logs.count("Found available port " + std::to_string(free_port) + " in fallback range"), 1);

  // Preferred port and one-port range are both occupied, which leaves the system's pick.
  auto assigned = choose_port("127.0.0.1", a.port(), b.port(), b.port()).port;
  EXPECT_NE(assigned, 0);
  EXPECT_NE(assigned, a.port());
  EXPECT_NE(assigned, b.port());
  // The capture starts after the first choice. The second logs one warning, the third three, hence
  // 4.
  auto warnings = 0;
  for (const auto& l : logs.lines()) warnings += l.level == spdlog::level::warn;
  EXPECT_EQ(warnings, 4) << "two for the fallback scan, then the whole range and the assigned port";
}

// Another program starting at the same moment finds the chosen port taken
// until the server that was chosen for it lets it go.
TEST(PortChoice, TheChosenPortStaysTakenUntilItsListenerIsReleased) {
  const std::uint16_t free_port = os_assigned_port("127.0.0.1");
  auto chosen = choose_port("127.0.0.1", free_port, free_port, free_port);
  ASSERT_EQ(chosen.port, free_port);
  EXPECT_FALSE(port_is_free("127.0.0.1", free_port));
  EXPECT_NE(choose_port("127.0.0.1", free_port, free_port, free_port).port, free_port);
  // Drops the last owner of the listener, which closes the socket.
  chosen.listener.reset();
  EXPECT_TRUE(port_is_free("127.0.0.1", free_port));
}

}  // namespace
}  // namespace zq::desktop
