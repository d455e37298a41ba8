#include "executors/logs/normalizer_pump.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

namespace zq::executors::logs {
namespace {

using Item = std::expected<std::string, utils::IoError>;

// Hands out the given items, failures included, then ends.
class ScriptedStream final : public utils::Stream<Item> {
 public:
  explicit ScriptedStream(std::deque<Item> items) : items_(std::move(items)) {}
  utils::awaitable<std::optional<Item>> next() override {
    if (items_.empty()) co_return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    co_return item;
  }

 private:
  std::deque<Item> items_;
};

// Records what it was handed; drops the test's store when it reads "drop".
struct Recorder {
  std::shared_ptr<std::vector<std::string>> seen;
  std::shared_ptr<utils::MsgStore>* owner;
  void operator()(const std::string& item, utils::MsgStore&) {
    seen->push_back(item);
    if (item == "drop") owner->reset();
  }
  void finish(utils::MsgStore&) { seen->push_back("(finished)"); }
};

std::vector<std::string> pump(std::deque<Item> items) {
  auto store = utils::MsgStore::create();
  auto seen = std::make_shared<std::vector<std::string>>();
  std::weak_ptr<utils::MsgStore> weak = store;
  utils::block_on(run_normalizer(weak, std::make_unique<ScriptedStream>(std::move(items)), "test normalizer",
                                 Recorder{seen, &store}));
  return *seen;
}

TEST(RunNormalizer, SkipsAFailedReadAndStopsOnlyWithTheStreamOrTheStore) {
  const utils::IoError failure{utils::IoError::Kind::invalid_data, "stream did not contain valid UTF-8"};
  struct Case {
    std::deque<Item> items;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases{
      // What comes after a failed read still reaches the normalizer.
      {{"one", std::unexpected(failure), "two"}, {"one", "two", "(finished)"}},
      {{std::unexpected(failure)}, {"(finished)"}},
      {{}, {"(finished)"}},
      // Once the store is gone nothing more is read, and there is none to finish.
      {{"drop", "after"}, {"drop"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pump(c.items), c.seen);
}

}  // namespace
}  // namespace zq::executors::logs
