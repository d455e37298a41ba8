// P2pError: how an operation of the peer transport or the LAN discovery
// fails, with its display text. Plain value; thread-safe to copy.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zq::p2p {

struct P2pError {
  struct Transport {
    std::string text;
  };
  struct ConnectionFailed {
    std::string peer_id;
    std::string reason;
  };
  struct PeerNotFound {
    std::string peer_id;
  };
  struct PeerAlreadyConnected {
    std::string peer_id;
  };
  struct SendFailed {
    std::string text;
  };
  struct ReceiveFailed {
    std::string text;
  };
  struct Codec {
    std::string text;
  };
  struct Discovery {
    std::string text;
  };
  struct EndpointClosed {};
  struct Timeout {
    std::uint64_t ms;
  };
  // A failure the QUIC library itself reported while connecting.
  struct Quic {
    std::string text;
  };
  struct Io {
    std::string text;
  };

  std::variant<Transport, ConnectionFailed, PeerNotFound, PeerAlreadyConnected, SendFailed, ReceiveFailed, Codec,
               Discovery, EndpointClosed, Timeout, Quic, Io>
      kind;

  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, P2pError>)
  P2pError(K k) : kind(std::move(k)) {}

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }

  std::string to_string() const;
};

}  // namespace zq::p2p
