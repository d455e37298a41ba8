#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace zq::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogLine> lines;  // guarded by the sink's mutex

  std::vector<LogLine> copy() {
    std::lock_guard lock(mutex_);
    return lines;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>(previous_ ? previous_->name() : "zelqo", sink_);
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() {
  // A background task may have fetched the capturing logger just before the
  // swap and still be logging through it: it lives on, with its lines, for
  // the rest of the process.
  static std::mutex retired_mutex;
  static auto* retired = new std::vector<std::shared_ptr<spdlog::logger>>;
  {
    std::lock_guard lock(retired_mutex);
    retired->push_back(spdlog::default_logger());
  }
  if (previous_) spdlog::set_default_logger(previous_);
}

std::vector<LogLine> LogCapture::lines() const { return sink_->copy(); }

std::string LogCapture::text() const {
  std::string out;
  for (const auto& line : sink_->copy()) out += line.message + "\n";
  return out;
}

int LogCapture::count(std::string_view part) const {
  const std::string all = text();
  int n = 0;
  for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
  return n;
}

}  // namespace zq::test
