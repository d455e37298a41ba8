// Reading the patches an agent's slash-command listing publishes, for the
// tests of each agent's discovery. Not thread-safe; one task reads a stream.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"

namespace zq::test {

// The three members of a slash-command patch, the commands as
// "name=description" ("name" alone without one).
struct SlashPatch {
  std::vector<std::string> commands;
  bool discovering = false;
  std::optional<std::string> error;  // absent: null
};

SlashPatch read_slash_patch(const utils::LogMsg::JsonPatch& patch);

// Every patch the stream gives, until it ends.
utils::awaitable<std::vector<SlashPatch>> read_slash_patches(utils::BoxedStream<utils::LogMsg::JsonPatch> stream);

// Every patch of the listing an agent's available_slash_commands opens;
// none when it could not be opened.
template <class E>
utils::awaitable<std::vector<SlashPatch>> read_slash_patches(
    utils::awaitable<std::expected<utils::BoxedStream<utils::LogMsg::JsonPatch>, E>> opening) {
  auto stream = co_await std::move(opening);
  if (!stream) co_return std::vector<SlashPatch>{};
  auto reading = read_slash_patches(std::move(*stream));
  auto out = co_await std::move(reading);
  co_return out;
}

}  // namespace zq::test
