// Captures what the default logger writes while the guard lives, for tests
// that check log lines. Install it before other threads log; reading the
// lines is thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zq::test {

class LogCapture {
 public:
  struct Line {
    std::string level;  // "warning", "error", … as spdlog names them
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  bool contains(std::string_view level, std::string_view text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace zq::test
