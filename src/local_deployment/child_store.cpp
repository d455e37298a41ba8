/*
 * Guards a map of child handles with an asynchronous reader-writer lock: insert and remove take it
 * exclusively, get and read take it shared, and read passes its guard on inside the view.
 */
#include "local_deployment/child_store.h"

namespace zq::local_deployment {

using boost::asio::awaitable;

ChildStore::Handle ChildStore::ReadView::find(const utils::Uuid& id) const {
  auto it = store_->children_.find(id);
  return it == store_->children_.end() ? nullptr : it->second;
}

awaitable<void> ChildStore::insert(utils::Uuid id, Handle child) {
  // Declared before the guard so that it is destroyed after it: if this was the last handle, the
  // old child is torn down once the lock's guard has gone.
  Handle replaced;
  auto locking = mutex_.lock();
  auto guard = co_await std::move(locking);
  auto [it, added] = children_.try_emplace(id, child);
  if (!added) replaced = std::exchange(it->second, std::move(child));
  guard.release();
}

awaitable<ChildStore::Handle> ChildStore::remove(utils::Uuid id) {
  auto locking = mutex_.lock();
  auto guard = co_await std::move(locking);
  auto node = children_.extract(id);
  co_return node.empty() ? nullptr : std::move(node.mapped());
}

awaitable<ChildStore::Handle> ChildStore::get(utils::Uuid id) {
  auto locking = mutex_.lock_shared();
  auto guard = co_await std::move(locking);
  auto it = children_.find(id);
  co_return it == children_.end() ? nullptr : it->second;
}

awaitable<ChildStore::ReadView> ChildStore::read() {
  auto locking = mutex_.lock_shared();
  auto guard = co_await std::move(locking);
  co_return ReadView(std::move(guard), this);
}

}  // namespace zq::local_deployment
