// A value under a lock that remembers a holder that ended with an exception:
// later lockers are refused, since the value may be half-changed. Thread-safe.
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

namespace zq::desktop {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* owner) : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit PoisonLock(T value = T{}) : value_(std::move(value)) {}

  std::expected<Guard, std::string> lock() {
    Guard guard(this);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace zq::desktop
