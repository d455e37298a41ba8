/*
 * Turns a descriptor into a stream of stdout messages and runs a normalizer over it.
 * `normalized_stdout` starts the normalizer, then the forwarder that fills the store, and drives a
 * local `io_context` before handing the store back.
 */
#include "tests/support/child_stdout_log.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <string>

#include "utils/async/runtime.h"

namespace zq::test {

namespace {

class ChildStdoutLog final : public utils::Stream<std::expected<utils::LogMsg, utils::IoError>> {
 public:
  explicit ChildStdoutLog(int fd) : fd_(fd) {}
  boost::asio::awaitable<std::optional<std::expected<utils::LogMsg, utils::IoError>>> next() override {
    if (done_) co_return std::nullopt;
    auto op = utils::run_blocking([fd = fd_] {
      char buf[512];
      const auto n = ::read(fd, buf, sizeof buf);
      // End of file and a read error both give an empty string, which ends the stream. A chunk can
      // stop in the middle of a line.
      return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    });
    auto chunk = co_await std::move(op);
    if (!chunk.empty()) co_return utils::LogMsg::stdout_text(std::move(chunk));
    done_ = true;
    co_return utils::LogMsg::finished();
  }

 private:
  // Borrowed: nothing here closes it.
  int fd_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<utils::Stream<std::expected<utils::LogMsg, utils::IoError>>> child_stdout_log(int fd) {
  return std::make_unique<ChildStdoutLog>(fd);
}

std::shared_ptr<utils::MsgStore> normalized_stdout(
    int fd, const std::function<void(const std::shared_ptr<utils::MsgStore>&, const utils::Executor&)>& normalize) {
  auto store = utils::MsgStore::create();
  boost::asio::io_context io;
  const utils::Executor ex = io.get_executor();
  normalize(store, ex);
  utils::MsgStore::spawn_forwarder(store, child_stdout_log(fd), ex);
  // Blocks the calling thread until `io` has no work left.
  io.run();
  return store;
}

}  // namespace zq::test
