// MigrationSlot: the one migration run a deployment allows at a time, claimed
// without waiting and freed when the claim goes. Thread-safe.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

namespace zq::services::migration {

class MigrationSlot {
 public:
  // Frees the slot when destroyed, however the run ended.
  class Claim {
   public:
    explicit Claim(std::shared_ptr<MigrationSlot> slot) : slot_(std::move(slot)) {}
    Claim(Claim&&) noexcept = default;
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim() {
      if (slot_) slot_->taken_.store(false);
    }

   private:
    std::shared_ptr<MigrationSlot> slot_;
  };

  // Nothing when a run holds the slot.
  static std::optional<Claim> try_claim(const std::shared_ptr<MigrationSlot>& slot) {
    if (slot->taken_.exchange(true)) return std::nullopt;
    return Claim(slot);
  }

 private:
  std::atomic<bool> taken_{false};
};

}  // namespace zq::services::migration
