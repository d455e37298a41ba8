/*
 * Turns a P2pError into its display text by visiting the variant it holds.
 */
#include "p2p/p2p_error.h"

#include <fmt/format.h>

namespace zq::p2p {

namespace {
// The visitor needs an overload that accepts each alternative of P2pError::kind. The alternatives
// do not convert into one another, so a new one without its overload stops the build instead of
// printing a wrong text.
struct P2pErrorText {
  std::string operator()(const P2pError::Transport& e) const { return "transport error: " + e.text; }
  std::string operator()(const P2pError::ConnectionFailed& e) const {
    return fmt::format("connection failed to peer {}: {}", e.peer_id, e.reason);
  }
  std::string operator()(const P2pError::PeerNotFound& e) const { return "peer not found: " + e.peer_id; }
  std::string operator()(const P2pError::PeerAlreadyConnected& e) const {
    return "peer already connected: " + e.peer_id;
  }
  std::string operator()(const P2pError::SendFailed& e) const { return "send failed: " + e.text; }
  std::string operator()(const P2pError::ReceiveFailed& e) const { return "receive failed: " + e.text; }
  std::string operator()(const P2pError::Codec& e) const { return "codec error: " + e.text; }
  std::string operator()(const P2pError::Discovery& e) const { return "discovery error: " + e.text; }
  std::string operator()(const P2pError::EndpointClosed&) const { return "endpoint closed"; }
  // The value is printed in milliseconds as stored: 1500 gives "timeout after 1500ms".
  std::string operator()(const P2pError::Timeout& e) const { return fmt::format("timeout after {}ms", e.ms); }
  std::string operator()(const P2pError::Quic& e) const { return "ngtcp2 connect error: " + e.text; }
  std::string operator()(const P2pError::Io& e) const { return "io error: " + e.text; }
};
}  // namespace

// Picks the overload by the type held, so PeerNotFound with the id "ab" reads "peer not found:
// ab".
std::string P2pError::to_string() const { return std::visit(P2pErrorText{}, kind); }

}  // namespace zq::p2p
