// Collects what Zelqo's default logger writes while the guard lives, at every
// level, and restores the previous logger afterwards. One guard at a time;
// lines may be logged from any thread.
#pragma once

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace zq::test {

struct LogLine {
  spdlog::level::level_enum level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // Every line joined by newlines, for searching.
  std::string text() const;
  // How often `part` occurs in text().
  int count(std::string_view part) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace zq::test
