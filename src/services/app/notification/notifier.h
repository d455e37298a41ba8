// What the senders of notifications (a finished attempt, a tool waiting for
// approval) call: one title and one message, shown outside the window with
// the user's sound. Implementations read the live settings themselves and
// never report a failure; they must be thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zq::services::notification {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns once the sound's file is ready and the notification handed on;
  // the player and the desktop notification finish by themselves.
  virtual boost::asio::awaitable<void> notify(std::string title, std::string message) = 0;
};

}  // namespace zq::services::notification
