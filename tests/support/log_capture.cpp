#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace zq::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Line> lines;

  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    lines.push_back({std::string(level.data(), level.size()), std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

  std::vector<Line> copy() {
    std::lock_guard lock(mutex_);
    return lines;
  }
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { spdlog::default_logger()->sinks().push_back(sink_); }

LogCapture::~LogCapture() {
  auto& sinks = spdlog::default_logger()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogCapture::Line> LogCapture::lines() const { return sink_->copy(); }

bool LogCapture::contains(std::string_view level, std::string_view text) const {
  auto all = lines();
  return std::ranges::any_of(all, [&](const Line& l) { return l.level == level && l.text == text; });
}

}  // namespace zq::test
