// ChannelError: how the channel service fails, with its display text. Plain
// value; thread-safe to copy.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zq::services::channel {

struct ChannelError {
  struct NotFound {
    std::string channel;
  };
  struct AlreadyConnected {
    std::string channel;
  };
  struct NotConnected {
    std::string channel;
  };
  struct RpcCallFailed {
    std::string text;
  };
  struct P2p {
    std::string text;
  };
  struct Config {
    std::string text;
  };

  std::variant<NotFound, AlreadyConnected, NotConnected, RpcCallFailed, P2p, Config> kind;

  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, ChannelError>)
  ChannelError(K k) : kind(std::move(k)) {}

  std::string to_string() const;
};

}  // namespace zq::services::channel
