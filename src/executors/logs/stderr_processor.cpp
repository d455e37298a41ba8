/*
 * Turns chunks of standard error into error-entry patches pushed back into the store they came
 * from. One overload builds the standard processor and passes it to the other, which starts the
 * task with the chunk stream and a callback that owns the processor.
 */
#include "executors/logs/stderr_processor.h"

#include "executors/logs/normalizer_pump.h"
#include "utils/async/msg_store.h"
#include "utils/text/ansi.h"

namespace zq::executors::logs {

PlainTextLogProcessor stderr_processor(EntryIndexProvider provider, LineFilter filter, MonotonicClock clock) {
  return PlainTextLogProcessor({
      .entry_builder = [](std::string text) { return error_entry(utils::strip_ansi_escapes(std::move(text))); },
      .index_provider = std::move(provider),
      .idle_gap = kPlainTextIdleGap,
      .line_filter = std::move(filter),
      .clock = std::move(clock),
  });
}

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, EntryIndexProvider provider,
                           const utils::Executor& ex, MonotonicClock clock) {
  normalize_stderr_logs(store, stderr_processor(std::move(provider), {}, std::move(clock)), ex);
}

void normalize_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, PlainTextLogProcessor processor,
                           const utils::Executor& ex) {
  spawn_normalizer(ex, store, store->stderr_chunked_stream(), "stderr normalizer",
                   [processor = std::move(processor)](const std::string& chunk, utils::MsgStore& store) mutable {
                     // The callback is mutable because the processor carries its state from chunk
                     // to chunk. `store` here is the callback's own parameter, which hides the
                     // outer pointer, so the callback itself captures no owner.
                     for (auto& patch : processor.process(chunk)) store.push(utils::LogMsg{std::move(patch)});
                   });
}

}  // namespace zq::executors::logs
