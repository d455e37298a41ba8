// Polls a condition until it holds or a limit passes, for tests that wait on
// work another thread or process does. Returns the condition's last value.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zq::test {

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

}  // namespace zq::test
