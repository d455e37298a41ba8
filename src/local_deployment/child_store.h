// ChildStore: the running child of each execution process, keyed by its id.
// Unlike the other run-time tables its lock is asynchronous, because the exit
// monitor keeps the read lock for a whole kill sequence (seconds); insertions
// and removals wait meanwhile, lookups queue behind a waiting writer (the
// lock is served in arrival order). Each child has its own asynchronous lock,
// held by a kill for its whole sequence and by the exit watcher for one exit
// check; take the table's lock before a child's, never the other way round.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>

#include "utils/async/async_mutex.h"
#include "utils/async/async_rw_mutex.h"
#include "utils/process/process.h"
#include "utils/values/uuid.h"

namespace zq::local_deployment {

// A child process leading its own group, with the lock that keeps an exit
// check from running during a kill.
struct LockedChild {
  explicit LockedChild(utils::Child c) : group(c.process_group()), child(std::move(c)) {}
  // Set at start and never changed: read without the lock (a shutdown
  // signals every group at once while stops may hold their children's locks).
  const std::optional<pid_t> group;
  utils::AsyncMutex lock;
  utils::Child child;  // guarded by lock
};

class ChildStore {
 public:
  using Handle = std::shared_ptr<LockedChild>;

  // The table under a read lock kept until the view goes.
  class ReadView {
   public:
    // Null when no child is stored under `id`.
    Handle find(const utils::Uuid& id) const;

   private:
    friend class ChildStore;
    ReadView(utils::AsyncRwMutex::Guard guard, const ChildStore* store) : guard_(std::move(guard)), store_(store) {}
    utils::AsyncRwMutex::Guard guard_;
    const ChildStore* store_;
  };

  // A child already stored under `id` is replaced and released.
  boost::asio::awaitable<void> insert(utils::Uuid id, Handle child);
  // Null when none was stored.
  boost::asio::awaitable<Handle> remove(utils::Uuid id);
  // One lookup under the read lock; null when none is stored.
  boost::asio::awaitable<Handle> get(utils::Uuid id);
  boost::asio::awaitable<ReadView> read();

 private:
  utils::AsyncRwMutex mutex_;
  std::map<utils::Uuid, Handle> children_;  // guarded by mutex_
};

}  // namespace zq::local_deployment
