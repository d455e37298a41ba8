#include "utils/async/parked_wait.h"

#include <algorithm>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

namespace {

// The parked waits of one execution context, dropped at its shutdown. The
// context's scheduler was made before this service, so it shuts down after
// it: a post that won the race is destroyed there with the other pending work.
class ParkedWaits final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;  // NOLINT(readability-identifier-naming): asio's name
  explicit ParkedWaits(asio::execution_context& ctx) : service(ctx) {}

  void add(const std::shared_ptr<ParkedWait>& w) {
    std::lock_guard lock(mutex_);
    if (waits_.size() >= sweep_at_) {
      std::erase_if(waits_, [](const auto& p) { return p.expired(); });
      sweep_at_ = std::max<std::size_t>(64, waits_.size() * 2);
    }
    waits_.push_back(w);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<ParkedWait>> parked;
    {
      std::lock_guard lock(mutex_);
      parked.swap(waits_);
    }
    // Outside the lock: dropping a task runs its destructors.
    for (auto& p : parked)
      if (auto w = p.lock()) w->drop();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<ParkedWait>> waits_;  // guarded by mutex_
  std::size_t sweep_at_ = 64;
};

}  // namespace

void ParkedWait::enrol(asio::execution_context& context, const std::shared_ptr<ParkedWait>& wait) {
  asio::use_service<ParkedWaits>(context).add(wait);
}

bool ParkedWait::resume(boost::system::error_code ec) {
  std::lock_guard lock(mutex_);
  if (!resume_) return false;
  auto r = std::exchange(resume_, std::nullopt);
  (*r)(ec);
  return true;
}

bool ParkedWait::drop() {
  std::optional<Resume> r;
  {
    std::lock_guard lock(mutex_);
    r = std::exchange(resume_, std::nullopt);
  }
  if (!r) return false;
  (*r)(std::nullopt);
  return true;
}

}  // namespace zq::utils
