#include "executors/logs/stderr_processor.h"

#include "utils/ansi.h"
#include "utils/msg_store.h"

namespace zq::executors::logs {

namespace {

utils::awaitable<void> normalize_chunks(std::weak_ptr<utils::MsgStore> weak_store,
                                        utils::TryStream<std::string> chunks,
                                        PlainTextLogProcessor processor) {
  for (;;) {
    auto op = chunks->next();
    auto chunk = co_await std::move(op);
    if (!chunk) co_return;
    if (!*chunk) continue;
    auto patches = processor.process(**chunk);
    if (patches.empty()) continue;
    const auto store = weak_store.lock();
    if (!store) co_return;
    for (auto& patch : patches) store->push(utils::LogMsg{std::move(patch)});
  }
}

}  // namespace

NormalizedEntry error_entry(std::string text) {
  return NormalizedEntry{std::nullopt, entry_type::ErrorMessage{entry_error::Other{}}, std::move(text), std::nullopt};
}

NormalizedEntry setup_required_entry(std::string text) {
  return NormalizedEntry{std::nullopt, entry_type::ErrorMessage{entry_error::SetupRequired{}}, std::move(text),
                         std::nullopt};
}

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, EntryIndexProvider provider,
                           const utils::Executor& ex, MonotonicClock clock) {
  PlainTextLogProcessor processor({
      .entry_builder = [](std::string text) { return error_entry(utils::strip_ansi_escapes(std::move(text))); },
      .index_provider = std::move(provider),
      .idle_gap = kPlainTextIdleGap,
      .clock = std::move(clock),
  });
  normalize_stderr_logs(store, std::move(processor), ex);
}

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, PlainTextLogProcessor processor,
                           const utils::Executor& ex) {
  utils::spawn(ex, normalize_chunks(store, store->stderr_chunked_stream(), std::move(processor)), "stderr normalizer");
}

}  // namespace zq::executors::logs
