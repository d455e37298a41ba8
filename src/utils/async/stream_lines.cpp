#include "utils/async/stream_lines.h"

#include "utils/text/text.h"

#include <string_view>

namespace zq::utils {

namespace {

class LinesStream final : public Stream<std::expected<std::string, IoError>> {
 public:
  explicit LinesStream(TryStream<std::string> in) : in_(std::move(in)) {}

  boost::asio::awaitable<std::optional<std::expected<std::string, IoError>>> next() override {
    for (;;) {
      if (done_) co_return std::nullopt;
      const std::string_view rest = std::string_view(buffer_).substr(start_);
      const auto pos = rest.find('\n', scanned_);
      if ((pos == std::string_view::npos ? rest.size() : pos) > kMaxLineBytes) {
        std::string piece(truncate_to_char_boundary(rest, kMaxLineBytes));
        start_ += piece.size();
        scanned_ = 0;
        co_return finish(std::move(piece));
      }
      if (pos != std::string_view::npos) {
        std::string line(rest.substr(0, pos));
        start_ += pos + 1;
        scanned_ = 0;
        co_return finish(std::move(line));
      }
      scanned_ = rest.size();
      auto item = co_await in_->next();
      if (!item) {
        done_ = true;
        if (rest.empty()) co_return std::nullopt;
        co_return finish(std::string(rest));
      }
      if (!*item) {
        done_ = true;
        co_return std::unexpected(IoError{IoError::Kind::invalid_data, item->error().message});
      }
      // The lines given are dropped only now, at once: one at a time would
      // move the rest of a chunk once per line.
      buffer_.erase(0, start_);
      start_ = 0;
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
  std::size_t start_ = 0;    // where in buffer_ the next line starts
  std::size_t scanned_ = 0;  // bytes from start_ already known to hold no line feed
  bool done_ = false;
};

}  // namespace

TryStream<std::string> lines(TryStream<std::string> chunks) { return std::make_unique<LinesStream>(std::move(chunks)); }

}  // namespace zq::utils
