// CPU work cut into independent slices that idle threads of the blocking pool
// run ahead while the caller takes the results in order. The caller runs a
// slice itself when no other thread has taken it yet, and waits only for
// slices already running elsewhere, so a pool with every thread busy (or
// waiting here itself) never holds it up: at worst it runs every slice alone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zq::utils {

class SlicesAhead {
 public:
  // `work(i)` runs slice i; it must not throw. Up to `helpers` pool threads
  // take slices from the first on.
  SlicesAhead(std::size_t slices, std::size_t helpers, std::function<void(std::size_t)> work);
  // Slices nobody took are left; those running elsewhere are waited for.
  ~SlicesAhead();
  SlicesAhead(const SlicesAhead&) = delete;
  SlicesAhead& operator=(const SlicesAhead&) = delete;

  // Slice `i` has run once this returns.
  void ready(std::size_t i);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zq::utils
