// What a platform watcher reports: file-system events by kind with the paths
// they concern, watcher errors, and the debounced batches that carry either.
// Plain values; safe to copy between threads.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zq::services::filesystem_watcher {

enum class EventKind { any, access, create, modify, remove, other };
enum class ModifyKind { any, data, metadata, name, other };
// How a renamed path took part: its old name (from), its new name (to), or
// both paths of one paired rename (old first).
enum class RenameMode { any, to, from, both, other };

struct Event {
  EventKind kind = EventKind::any;
  ModifyKind modify = ModifyKind::any;  // for modify
  RenameMode rename = RenameMode::any;  // for modify, name
  std::vector<std::filesystem::path> paths;  // absolute
  std::chrono::steady_clock::time_point time{};

  bool is_rename(RenameMode mode) const {
    return kind == EventKind::modify && modify == ModifyKind::name && rename == mode;
  }
  // Same kind and paths; the time is not compared.
  bool same_change(const Event& o) const {
    return kind == o.kind && modify == o.modify && rename == o.rename && paths == o.paths;
  }
};

struct WatchError {
  std::string message;
  std::vector<std::filesystem::path> paths{};
  const std::string& to_string() const { return message; }
};

// One debounce tick's worth: the events in order, or the errors.
using EventBatch = std::expected<std::vector<Event>, std::vector<WatchError>>;

// "a; b": the texts of a list of errors.
std::string errors_text(const std::vector<WatchError>& errors);

}  // namespace zq::services::filesystem_watcher
