// MsgStores: the live message store of each running execution process, keyed
// by its id. Shared by the host (which fills and empties it), the
// orchestration's readers and the approval registry. One reader-writer lock
// guards the map and is held for one map operation only, never across a wait.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>

#include "utils/async/msg_store.h"
#include "utils/values/uuid.h"

namespace zq::services::container {

class MsgStores {
 public:
  // Replaces (and releases) a store already registered under `id`.
  void insert(const utils::Uuid& id, std::shared_ptr<utils::MsgStore> store);
  std::shared_ptr<utils::MsgStore> remove(const utils::Uuid& id);
  // Null when none is registered under `id`.
  std::shared_ptr<utils::MsgStore> get(const utils::Uuid& id) const;
  // As get, but null at once instead of waiting while a writer holds the lock.
  std::shared_ptr<utils::MsgStore> try_get(const utils::Uuid& id) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<utils::Uuid, std::shared_ptr<utils::MsgStore>> stores_;  // guarded by mutex_
};

}  // namespace zq::services::container
