#include "tests/support/child_stdout_log.h"

#include <unistd.h>

#include <string>

#include "utils/runtime.h"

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
      return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    });
    auto chunk = co_await std::move(op);
    if (!chunk.empty()) co_return utils::LogMsg::stdout_text(std::move(chunk));
    done_ = true;
    co_return utils::LogMsg::finished();
  }

 private:
  int fd_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<utils::Stream<std::expected<utils::LogMsg, utils::IoError>>> child_stdout_log(int fd) {
  return std::make_unique<ChildStdoutLog>(fd);
}

}  // namespace zq::test
