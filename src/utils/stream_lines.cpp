#include "utils/stream_lines.h"

#include <deque>

namespace zq::utils {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else return false;
    if (i + len > s.size()) return false;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      auto ck = static_cast<unsigned char>(s[i + k]);
      if (ck < 0x80 || ck > 0xbf) return false;
    }
    i += len;
  }
  return true;
}

namespace {

class LinesStream final : public Stream<std::expected<std::string, IoError>> {
 public:
  explicit LinesStream(TryStream<std::string> in) : in_(std::move(in)) {}

  boost::asio::awaitable<std::optional<std::expected<std::string, IoError>>> next() override {
    for (;;) {
      if (done_) co_return std::nullopt;
      if (auto pos = buffer_.find('\n', scanned_); pos != std::string::npos) {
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
