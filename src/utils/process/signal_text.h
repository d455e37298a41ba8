// Text written from a signal handler: a fixed buffer on the stack and
// write(2), no allocation, no locale, no locks. Flushes when full and when it
// goes out of scope; a failed write drops the rest. One per writing scope.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zq::utils {

class SignalText {
 public:
  explicit SignalText(int fd) : fd_(fd) {}
  ~SignalText() { flush(); }
  SignalText(const SignalText&) = delete;
  SignalText& operator=(const SignalText&) = delete;

  SignalText& add(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof(buffer_)) flush();
      const std::size_t n = text.size() < sizeof(buffer_) - used_ ? text.size() : sizeof(buffer_) - used_;
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
    return *this;
  }
  SignalText& add_decimal(std::int64_t value) {
    char digits[24];
    std::size_t at = sizeof(digits);
    const bool negative = value < 0;
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      digits[--at] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) digits[--at] = '-';
    return add(std::string_view(digits + at, sizeof(digits) - at));
  }
  SignalText& add_hex(std::uint64_t value) {
    char digits[16];
    std::size_t at = sizeof(digits);
    do {
      digits[--at] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    return add("0x").add(std::string_view(digits + at, sizeof(digits) - at));
  }
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  std::size_t used_ = 0;
  char buffer_[512];
};

}  // namespace zq::utils
