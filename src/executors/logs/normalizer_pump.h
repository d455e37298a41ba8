// The one loop of every log normalizer: it reads a stream of the store's
// own output (lines or chunks) and hands each item, with the store, to the
// agent's normalizer, which pushes what it makes into that store. A failed
// read is logged and skipped, and the reading goes on, so whatever the
// stream still gives after it reaches the conversation. The task holds the
// store only weakly: it ends with the stream or once the store is gone. A
// normalizer with a `finish(store)` is given the store once more at the end.
// The normalizer is owned by its task; it needs no locking of its own.
#pragma once

#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zq::executors::logs {

template <class N>
concept StreamNormalizer = requires(N& normalizer, const std::string& item, utils::MsgStore& store) {
  normalizer(item, store);
};

template <StreamNormalizer N>
utils::awaitable<void> run_normalizer(std::weak_ptr<utils::MsgStore> weak_store, utils::TryStream<std::string> items,
                                      std::string name, N normalizer) {
  for (;;) {
    auto op = items->next();
    auto item = co_await std::move(op);
    if (!item) break;
    if (!*item) {
      spdlog::debug("{} skipped what it could not read: {}", name, item->error().message);
      continue;
    }
    const auto store = weak_store.lock();
    if (!store) co_return;
    normalizer(**item, *store);
  }
  if constexpr (requires(utils::MsgStore & store) { normalizer.finish(store); })
    if (const auto store = weak_store.lock()) normalizer.finish(*store);
}

// run_normalizer as a task of its own on `ex`, named `name`; returns at once.
template <StreamNormalizer N>
void spawn_normalizer(const utils::Executor& ex, const std::shared_ptr<utils::MsgStore>& store,
                      utils::TryStream<std::string> items, std::string name, N normalizer) {
  auto task = run_normalizer(store, std::move(items), name, std::move(normalizer));
  utils::spawn(ex, std::move(task), std::move(name));
}

}  // namespace zq::executors::logs
