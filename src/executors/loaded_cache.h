// A process-wide value loaded on first use and replaced as a whole by
// reload, behind one reader-writer lock: readers take copies under the read
// lock, and the whole load (file reading and parsing included) runs under
// the write lock, so concurrent first users wait for one load.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace zq::executors {

template <class T, T (*Load)()>
class LoadedCache {
 public:
  T get() {
    {
      std::shared_lock read(lock_);
      if (value_) return *value_;
    }
    std::unique_lock write(lock_);
    if (!value_) value_ = Load();
    return *value_;
  }

  void reload() {
    std::unique_lock write(lock_);
    value_ = Load();
  }

 private:
  std::shared_mutex lock_;
  std::optional<T> value_;  // guarded by lock_; empty until the first load
};

}  // namespace zq::executors
