#include "executors/logs/entry_index.h"

#include <limits>
#include <vector>

#include "executors/logs/patch.h"
#include "utils/async/msg_store.h"

namespace zq::executors::logs {

namespace {

// The index of the message's first add at an entry index.
std::optional<std::uint64_t> added_index(const utils::LogMsg& msg) {
  using Kind = utils::json::Node::Kind;
  const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
  if (!patch) return std::nullopt;
  const auto ops = operations_tree(*patch);
  if (!ops || ops->kind != Kind::array) return std::nullopt;
  for (const auto& op : ops->items) {
    if (op.kind != Kind::object) continue;
    const auto* kind = op.find("op");
    const auto* path = op.find("path");
    if (!kind || kind->kind != Kind::string || kind->string != "add" || !path || path->kind != Kind::string) continue;
    if (auto index = entry_index_of_path(path->string)) return index;
  }
  return std::nullopt;
}

}  // namespace

EntryIndexProvider::EntryIndexProvider() : counter_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

EntryIndexProvider EntryIndexProvider::start_from(const utils::MsgStore& store) {
  // Only the patches are taken from the history (a shared text each), and
  // read outside the store's lock.
  std::vector<utils::LogMsg> patches;
  store.visit_history([&](const utils::LogMsg& msg) {
    if (msg.is<utils::LogMsg::JsonPatch>()) patches.push_back(msg);
  });
  std::optional<std::uint64_t> largest;
  for (const auto& msg : patches)
    if (auto index = added_index(msg); index && (!largest || *index > *largest)) largest = index;
  EntryIndexProvider provider;
  if (largest) provider.counter_->store(*largest == std::numeric_limits<std::uint64_t>::max() ? *largest : *largest + 1);
  return provider;
}

}  // namespace zq::executors::logs
