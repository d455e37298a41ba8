#include "executors/logs/entry_index.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "executors/logs/patch.h"
#include "utils/msg_store.h"

namespace zq::executors::logs {

namespace {

// The index of the message's first add at an entry index.
std::optional<std::uint64_t> added_index(const utils::LogMsg& msg) {
  const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
  if (!patch || !patch->operations || !patch->operations->is_array()) return std::nullopt;
  for (const auto& op : *patch->operations) {
    if (!op.is_object()) continue;
    const auto kind = op.find("op");
    const auto path = op.find("path");
    if (kind == op.end() || *kind != "add" || path == op.end() || !path->is_string()) continue;
    if (auto index = entry_index_of_path(path->get_ref<const std::string&>())) return index;
  }
  return std::nullopt;
}

}  // namespace

EntryIndexProvider::EntryIndexProvider() : counter_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

EntryIndexProvider EntryIndexProvider::start_from(const utils::MsgStore& store) {
  std::optional<std::uint64_t> largest;
  for (const auto& msg : store.get_history())
    if (auto index = added_index(msg); index && (!largest || *index > *largest)) largest = index;
  EntryIndexProvider provider;
  if (largest) provider.counter_->store(*largest == std::numeric_limits<std::uint64_t>::max() ? *largest : *largest + 1);
  return provider;
}

}  // namespace zq::executors::logs
