/*
 * Keeps recent log messages in a fixed ring that a crash report can read back. breadcrumb_sink's
 * sink hands log lines to add_breadcrumb, which fills the next slot; breadcrumbs copies the ring
 * into a vector, and write_breadcrumbs sends it to a descriptor. Those three functions hold
 * breadcrumb_busy while they touch the slots, and both readers walk them through breadcrumb_each.
 * Adding waits for the flag, whereas the descriptor path gives up after one try.
 */
#include "utils/diagnostics/breadcrumbs.h"

#include <unistd.h>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

#include "utils/process/signal_text.h"

namespace zq::utils::sentry {

namespace {

struct BreadcrumbSlot {
  std::int64_t unix_ms = 0;
  BreadcrumbLevel level = BreadcrumbLevel::info;
  std::size_t length = 0;
  // Not null-terminated; `length` says how many bytes count.
  char message[kBreadcrumbBytes];
};

// Guarded by breadcrumb_busy: slots, next (the slot written next) and count.
std::array<BreadcrumbSlot, kMaxBreadcrumbs> breadcrumb_slots;
std::size_t breadcrumb_next = 0;
std::size_t breadcrumb_count = 0;
std::atomic_flag breadcrumb_busy = ATOMIC_FLAG_INIT;

// With `wait` it spins until the flag is free; without, one failed try returns false and the
// caller must not unlock.
bool breadcrumb_lock(bool wait) {
  while (breadcrumb_busy.test_and_set(std::memory_order_acquire))
    if (!wait) return false;
  return true;
}

// Release pairs with the acquire in breadcrumb_lock, so the next holder sees the slots as they
// were left.
void breadcrumb_unlock() { breadcrumb_busy.clear(std::memory_order_release); }

// The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::size_t breadcrumb_cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[n] is the first byte left out; while it continues a character, the cut moves back. With
  // 479 one-byte characters and then a two-byte one, 480 falls inside the last and becomes 479.
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Visits the filled slots oldest first; the ring must be held.
template <class F>
void breadcrumb_each(F&& f) {
  // Adding the capacity first keeps the unsigned subtraction from wrapping. With 3 entries and
  // next at 3 the start is slot 0; in a full ring it is the next slot itself, which holds the
  // oldest entry.
  const std::size_t first = (breadcrumb_next + kMaxBreadcrumbs - breadcrumb_count) % kMaxBreadcrumbs;
  for (std::size_t i = 0; i < breadcrumb_count; ++i) f(breadcrumb_slots[(first + i) % kMaxBreadcrumbs]);
}

// The null mutex is enough because add_breadcrumb guards the ring itself.
class BreadcrumbSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    BreadcrumbLevel level;
    switch (msg.level) {
      case spdlog::level::info: level = BreadcrumbLevel::info; break;
      case spdlog::level::warn: level = BreadcrumbLevel::warning; break;
      case spdlog::level::err: level = BreadcrumbLevel::error; break;
      case spdlog::level::critical: level = BreadcrumbLevel::fatal; break;
      // Trace and debug messages are dropped here, whatever the logger lets through.
      default: return;
    }
    add_breadcrumb(level, std::string_view(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

}  // namespace

std::string_view breadcrumb_level_text(BreadcrumbLevel level) {
  switch (level) {
    case BreadcrumbLevel::info: return "info";
    case BreadcrumbLevel::warning: return "warning";
    case BreadcrumbLevel::error: return "error";
    case BreadcrumbLevel::fatal: return "fatal";
  }
  return "info";
}

void add_breadcrumb(BreadcrumbLevel level, std::string_view message) {
  const auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // The cut is made before locking, which shortens the spin for other threads.
  const std::size_t length = breadcrumb_cut(message, kBreadcrumbBytes);
  breadcrumb_lock(true);
  auto& slot = breadcrumb_slots[breadcrumb_next];
  slot.unix_ms = unix_ms;
  slot.level = level;
  slot.length = length;
  std::memcpy(slot.message, message.data(), length);
  breadcrumb_next = (breadcrumb_next + 1) % kMaxBreadcrumbs;
  if (breadcrumb_count < kMaxBreadcrumbs) ++breadcrumb_count;
  breadcrumb_unlock();
}

std::vector<Breadcrumb> breadcrumbs(bool wait) {
  std::vector<Breadcrumb> out;
  // Room for a full ring is taken before locking, so the vector does not grow while the flag is
  // held.
  out.reserve(kMaxBreadcrumbs);
  if (!breadcrumb_lock(wait)) return out;
  breadcrumb_each([&](const BreadcrumbSlot& s) {
    out.push_back(Breadcrumb{s.unix_ms, s.level, std::string(s.message, s.length)});
  });
  breadcrumb_unlock();
  return out;
}

void write_breadcrumbs(int fd) {
  if (!breadcrumb_lock(false)) return;
  breadcrumb_each([&](const BreadcrumbSlot& s) {
    SignalText line(fd);
    line.add("crumb ").add_decimal(s.unix_ms).add(" ").add_decimal(static_cast<int>(s.level)).add(" ");
    // The length goes first because a message may itself contain newlines.
    line.add_decimal(static_cast<std::int64_t>(s.length)).add("\n").add(std::string_view(s.message, s.length));
    line.add("\n");
  });
  breadcrumb_unlock();
}

std::shared_ptr<spdlog::sinks::sink> breadcrumb_sink() {
  static const auto sink = std::make_shared<BreadcrumbSink>();
  return sink;
}

}  // namespace zq::utils::sentry
