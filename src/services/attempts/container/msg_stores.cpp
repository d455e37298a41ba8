/*
 * Looks up and swaps live message stores under one lock, exclusive for insert and remove and
 * shared for the lookups, which hand out owning pointers, so a store outlives its removal while a
 * reader still holds it.
 */
#include "services/attempts/container/msg_stores.h"

#include <mutex>

namespace zq::services::container {

void MsgStores::insert(const utils::Uuid& id, std::shared_ptr<utils::MsgStore> store) {
  std::shared_ptr<utils::MsgStore> old;  // released outside the lock
  std::unique_lock lock(mutex_);
  // An id not seen before gets a null slot here, so `old` stays null.
  auto& slot = stores_[id];
  old = std::exchange(slot, std::move(store));
}

std::shared_ptr<utils::MsgStore> MsgStores::remove(const utils::Uuid& id) {
  std::unique_lock lock(mutex_);
  auto node = stores_.extract(id);
  return node ? std::move(node.mapped()) : nullptr;
}

std::shared_ptr<utils::MsgStore> MsgStores::get(const utils::Uuid& id) const {
  std::shared_lock lock(mutex_);
  auto it = stores_.find(id);
  return it == stores_.end() ? nullptr : it->second;
}

std::shared_ptr<utils::MsgStore> MsgStores::try_get(const utils::Uuid& id) const {
  std::shared_lock lock(mutex_, std::try_to_lock);
  // Null here can also mean the lock was busy, so it does not prove that no store is registered.
  if (!lock.owns_lock()) return nullptr;
  auto it = stores_.find(id);
  return it == stores_.end() ? nullptr : it->second;
}

}  // namespace zq::services::container
