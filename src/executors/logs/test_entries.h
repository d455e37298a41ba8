// Test helper: the entries a normalizer left in a store, by index, as
// "<entry type JSON> <content>", every patch applied in order.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "executors/logs/patch.h"
#include "utils/async/msg_store.h"
#include "utils/json/record.h"

namespace zq::executors::logs::test {

inline std::map<std::uint64_t, std::string> entries_of(const utils::MsgStore& store) {
  std::map<std::uint64_t, std::string> entries;
  for (const auto& msg : store.get_history())
    if (const auto* patch = msg.as<utils::LogMsg::JsonPatch>())
      if (auto entry = extract_normalized_entry_from_patch(*patch))
        entries[entry->first] = utils::json::to_json(entry->second.entry_type) + " " + entry->second.content;
  return entries;
}

}  // namespace zq::executors::logs::test
