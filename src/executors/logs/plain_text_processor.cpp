/*
 * Takes each chunk through a fixed order of steps: close on an idle gap, rewrite, join to the
 * unfinished line, filter, split at boundaries, cut at the flush size, then show what is left.
 * Closing an entry takes its lines out of the buffer and forgets the open index, so the next patch
 * gets a new one. The byte count has to follow each change to the buffer, since the gap and flush
 * checks rely on it.
 */
#include "executors/logs/plain_text_processor.h"

#include <algorithm>
#include <stdexcept>

namespace zq::executors::logs {

PlainTextLogProcessor::PlainTextLogProcessor(PlainTextProcessorOptions options) : options_(std::move(options)) {
  if (!options_.entry_builder) throw std::invalid_argument("PlainTextLogProcessor needs an entry builder");
  if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
  flush_size_ = options_.flush_size.value_or(options_.idle_gap ? kIdleGapFlushSize : kDefaultFlushSize);
  last_chunk_at_ = options_.clock();
}

JsonPatch PlainTextLogProcessor::emit(std::vector<std::string>::const_iterator begin,
                                      std::vector<std::string>::const_iterator end) {
  std::string text;
  std::size_t size = 0;
  for (auto it = begin; it != end; ++it) size += it->size();
  text.reserve(size);
  for (auto it = begin; it != end; ++it) text += *it;
  NormalizedEntry entry = options_.entry_builder(std::move(text));
  if (open_entry_index_) return ConversationPatch::replace(*open_entry_index_, std::move(entry));
  open_entry_index_ = options_.index_provider.next();
  return ConversationPatch::add_normalized_entry(*open_entry_index_, std::move(entry));
}

void PlainTextLogProcessor::emit_leading(std::size_t count, std::vector<JsonPatch>& out) {
  count = std::min(count, lines_.size());
  if (count == 0) return;
  const auto end = lines_.begin() + static_cast<std::ptrdiff_t>(count);
  for (auto it = lines_.begin(); it != end; ++it) total_bytes_ -= std::min(total_bytes_, it->size());
  // Comes before the reset, so the closing text still lands on the entry already shown, and before
  // the erase, which would invalidate the iterators.
  out.push_back(emit(lines_.begin(), end));
  open_entry_index_.reset();
  lines_.erase(lines_.begin(), end);
}

std::vector<JsonPatch> PlainTextLogProcessor::process(std::string_view chunk) {
  std::vector<JsonPatch> out;
  if (chunk.empty()) return out;

  const auto now = options_.clock();
  if (total_bytes_ != 0 && options_.idle_gap && now - last_chunk_at_ >= *options_.idle_gap) {
    emit_leading(lines_.size(), out);
    lines_.clear();
    total_bytes_ = 0;
    open_entry_index_.reset();
  }
  // Set before the rewriter runs, so a chunk it reduces to nothing still restarts the gap.
  last_chunk_at_ = now;

  const auto unfinished = [&] { return !lines_.empty() && !lines_.back().ends_with('\n'); };
  std::string text;
  if (options_.chunk_rewriter) {
    std::optional<std::string_view> partial;
    if (unfinished()) partial = lines_.back();
    text = options_.chunk_rewriter(partial, chunk);
    if (text.empty()) return out;
  } else {
    text = chunk;
  }

  if (unfinished()) {
    // The partial line is counted again as part of text: with "ab" buffered and "c\nd" arriving,
    // the count goes 2, 0, 5.
    total_bytes_ -= std::min(total_bytes_, lines_.back().size());
    text.insert(0, lines_.back());
    lines_.pop_back();
  }
  total_bytes_ += text.size();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines_.emplace_back(text, start, end - start);
    start = end;
  }

  // The filter gets the whole buffer, not just the new lines, and may change it freely, so the
  // count is rebuilt.
  if (options_.line_filter) {
    options_.line_filter(lines_);
    total_bytes_ = 0;
    for (const auto& line : lines_) total_bytes_ += line.size();
    if (total_bytes_ == 0) return out;
  }

  if (options_.boundary_finder) {
    while (!lines_.empty()) {
      const auto boundary = options_.boundary_finder(lines_);
      if (!boundary) break;
      // Leaves before the flush loop; patches from splits already made are still returned.
      if (std::holds_alternative<Incomplete>(*boundary)) return out;
      const std::size_t count = std::get<SplitAfter>(*boundary).lines;
      // A split after no line would ask the same question forever.
      if (count == 0) break;
      emit_leading(count, out);
    }
  }

  // Takes whole lines until they reach the size, and at least one: at 10, lines of 5, 5 and 2
  // bytes close the first two and leave 2.
  while (total_bytes_ >= flush_size_ && !lines_.empty()) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    while (count < lines_.size() && (count == 0 || bytes < flush_size_)) bytes += lines_[count++].size();
    emit_leading(count, out);
  }

  if (total_bytes_ != 0) out.push_back(emit(lines_.begin(), lines_.end()));
  return out;
}

}  // namespace zq::executors::logs
