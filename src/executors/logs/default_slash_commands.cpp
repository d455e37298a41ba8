/*
 * Wraps one finished patch in a stream that yields it once and then ends.
 */
#include "executors/logs/default_slash_commands.h"

namespace zq::executors::logs {

namespace {

class OnePatch final : public utils::Stream<JsonPatch> {
 public:
  explicit OnePatch(JsonPatch patch) : patch_(std::move(patch)) {}
  // `std::exchange` empties `patch_`, so the second call returns nothing and ends the stream; a
  // plain move would leave the optional engaged.
  boost::asio::awaitable<std::optional<JsonPatch>> next() override { co_return std::exchange(patch_, std::nullopt); }

 private:
  std::optional<JsonPatch> patch_;
};

}  // namespace

utils::BoxedStream<JsonPatch> default_available_slash_commands() { return slash_commands_stream({}); }

utils::BoxedStream<JsonPatch> slash_commands_stream(std::vector<SlashCommandDescription> commands) {
  return std::make_unique<OnePatch>(slash_commands(std::move(commands), false, std::nullopt));
}

}  // namespace zq::executors::logs
