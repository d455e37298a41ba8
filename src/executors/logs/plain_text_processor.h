// Turns a stream of plain-text chunks (above all an agent's standard error)
// into conversation entries: the text is buffered as lines, an entry stays
// open and is replaced with the whole buffered text on every chunk until a
// boundary, a flush size or an idle gap closes it. Every replace carries the
// whole entry, so entries are bounded: without one, a long burst would cost
// the square of its size. Owned by one task; not
// thread-safe. Only the index provider is shared with other writers.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executors/logs/entry.h"
#include "executors/logs/entry_index.h"
#include "executors/logs/patch.h"

namespace zq::executors::logs {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The first `lines` buffered lines are a finished entry.
struct SplitAfter {
  std::size_t lines = 0;
};
// The buffer starts an entry that is not complete yet: show nothing.
struct Incomplete {};
using MessageBoundary = std::variant<SplitAfter, Incomplete>;

struct PlainTextProcessorOptions {
  std::function<NormalizedEntry(std::string text)> entry_builder{};  // required
  EntryIndexProvider index_provider{};
  // Without it 8192 bytes, or 64 KiB with an idle gap.
  std::optional<std::size_t> flush_size{};
  std::optional<std::chrono::steady_clock::duration> idle_gap{};
  // (unfinished last buffered line, chunk) to the text buffered in its place.
  std::function<std::string(std::optional<std::string_view> partial_line, std::string_view chunk)> chunk_rewriter{};
  std::function<void(std::vector<std::string>& lines)> line_filter{};
  std::function<std::optional<MessageBoundary>(const std::vector<std::string>& lines)> boundary_finder{};
  MonotonicClock clock{};  // steady_clock::now when empty
};

class PlainTextLogProcessor {
 public:
  static constexpr std::size_t kDefaultFlushSize = 8192;
  static constexpr std::size_t kIdleGapFlushSize = 64 * 1024;

  explicit PlainTextLogProcessor(PlainTextProcessorOptions options);

  // The patches for one chunk, in order: adds of new entries and replaces of
  // the open one. Never fails; an empty chunk yields none.
  std::vector<JsonPatch> process(std::string_view chunk);

 private:
  // Builds the entry of `lines` and the patch that shows it at the open
  // entry's index, taking a new index when none is open.
  JsonPatch emit(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end);
  // Takes the first `count` lines out of the buffer, as one closed entry.
  void emit_leading(std::size_t count, std::vector<JsonPatch>& out);

  PlainTextProcessorOptions options_;
  std::size_t flush_size_;
  // Every line but possibly the last ends in "\n"; total_bytes_ is their sum.
  std::vector<std::string> lines_;
  std::size_t total_bytes_ = 0;
  std::optional<std::uint64_t> open_entry_index_;
  std::chrono::steady_clock::time_point last_chunk_at_;
};

}  // namespace zq::executors::logs
