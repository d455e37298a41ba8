#include "utils/async/stream_lines.h"

#include "utils/text/text.h"

#include <deque>

namespace zq::utils {

namespace {

class LinesStream final : public Stream<std::expected<std::string, IoError>> {
 public:
  explicit LinesStream(TryStream<std::string> in) : in_(std::move(in)) {}

  boost::asio::awaitable<std::optional<std::expected<std::string, IoError>>> next() override {
    for (;;) {
      if (done_) co_return std::nullopt;
      const auto pos = buffer_.find('\n', scanned_);
      if ((pos == std::string::npos ? buffer_.size() : pos) > kMaxLineBytes) {
        std::string piece(truncate_to_char_boundary(buffer_, kMaxLineBytes));
        buffer_.erase(0, piece.size());
        scanned_ = 0;
        co_return finish(std::move(piece));
      }
      if (pos != std::string::npos) {
        std::string line = buffer_.substr(0, pos);
        buffer_.erase(0, pos + 1);
        scanned_ = 0;
        co_return finish(std::move(line));
      }
      scanned_ = buffer_.size();
      auto item = co_await in_->next();
      if (!item) {
        done_ = true;
        if (buffer_.empty()) co_return std::nullopt;
        co_return finish(std::move(buffer_));
      }
      if (!*item) {
        done_ = true;
        co_return std::unexpected(IoError{IoError::Kind::invalid_data, item->error().message});
      }
      buffer_ += **item;
    }
  }

 private:
  std::expected<std::string, IoError> finish(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) {
      done_ = true;
      return std::unexpected(IoError{IoError::Kind::invalid_data, "stream did not contain valid UTF-8"});
    }
    return line;
  }

  TryStream<std::string> in_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line feed
  bool done_ = false;
};

}  // namespace

TryStream<std::string> lines(TryStream<std::string> chunks) { return std::make_unique<LinesStream>(std::move(chunks)); }

}  // namespace zq::utils
