/*
 * Turns slash-command patches into plain structs. A patch must hold three operations in the order
 * commands, discovering, error, since they are read by position; a missing one throws. The stream
 * reader keeps the order of arrival.
 */
#include "tests/support/slash_patches.h"

#include <nlohmann/json.hpp>

namespace zq::test {

SlashPatch read_slash_patch(const utils::LogMsg::JsonPatch& patch) {
  const auto& ops = *patch.operations;
  SlashPatch out;
  for (const auto& c : ops.at(0).at("value")) {
    const auto description = c.find("description");
    // A null or missing description adds nothing: "plan" with "Make a plan" gives "plan=Make a
    // plan", without it "plan".
    out.commands.push_back(c.at("name").get<std::string>() +
                           (description != c.end() && description->is_string() ? "=" + description->get<std::string>() : ""));
  }
  out.discovering = ops.at(1).at("value").get<bool>();
  if (const auto& error = ops.at(2).at("value"); error.is_string()) out.error = error.get<std::string>();
  return out;
}

utils::awaitable<std::vector<SlashPatch>> read_slash_patches(utils::BoxedStream<utils::LogMsg::JsonPatch> stream) {
  std::vector<SlashPatch> out;
  for (;;) {
    auto op = stream->next();
    auto patch = co_await std::move(op);
    if (!patch) co_return out;
    out.push_back(read_slash_patch(*patch));
  }
}

}  // namespace zq::test
