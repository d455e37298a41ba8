// The one regular-expression engine of the application, over PCRE2: patterns
// are compiled with UTF and UCP (Unicode classes, word boundaries and case
// folding), JIT-compiled where the platform allows, and matched under limits so
// that a pattern from outside cannot stall a thread. A compiled Regex is
// immutable and shared read-only: copies share it, and any thread may match
// with it at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {

// The first match of a pattern: group 0 is the whole match, then one entry
// per capture group, absent for a group that took no part. The views point
// into the subject and do not outlive it.
struct RegexMatch {
  std::vector<std::optional<std::string_view>> groups;

  std::string_view whole() const { return *groups.front(); }
  std::optional<std::string_view> group(std::size_t i) const {
    return i < groups.size() ? groups[i] : std::nullopt;
  }
};

class Regex {
 public:
  // Bounds on the work of one match; the defaults suit built-in patterns on
  // large agent output and still stop a runaway user pattern.
  struct Limits {
    std::uint32_t match_limit = 10'000'000;
    std::uint32_t depth_limit = 1'000'000;
    std::uint32_t heap_limit_kib = 64 * 1024;
  };

  // The error is PCRE2's message with the offset of the fault in the pattern.
  static std::expected<Regex, std::string> compile(std::string_view pattern, Limits limits);
  static std::expected<Regex, std::string> compile(std::string_view pattern) { return compile(pattern, Limits{}); }
  // For patterns written into the program: one that does not compile is a
  // defect, reported by throwing std::logic_error.
  static Regex compile_builtin(std::string_view pattern);

  // Leftmost match in `subject`, or nothing. Invalid UTF-8 in the subject
  // never matches but does not stop the search; a match that a limit ends
  // counts as no match and leaves a warning in the log.
  std::optional<RegexMatch> find(std::string_view subject) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }

  std::size_t capture_count() const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;  // never null; immutable after compile()
};

}  // namespace zq::utils
