#include "utils/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace zq::utils {
namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;  // holds the limits; only read while matching

  Code() = default;
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, Limits limits) {
  auto compiled = std::make_shared<Code>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  // MATCH_INVALID_UTF lets a subject with stray bytes be searched instead of
  // refused; the bad bytes simply never match.
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!compiled->code) return std::unexpected(error_text(error) + " at offset " + std::to_string(offset));
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  compiled->context = pcre2_match_context_create(nullptr);
  if (!compiled->context) throw std::bad_alloc();
  pcre2_set_match_limit(compiled->context, limits.match_limit);
  pcre2_set_depth_limit(compiled->context, limits.depth_limit);
  pcre2_set_heap_limit(compiled->context, limits.heap_limit_kib);
  return Regex(std::move(compiled));
}

Regex Regex::compile_builtin(std::string_view pattern) {
  auto re = compile(pattern);
  if (!re) throw std::logic_error("built-in pattern does not compile: " + re.error());
  return *std::move(re);
}

std::size_t Regex::capture_count() const {
  uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

std::optional<RegexMatch> Regex::find(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  int rc = pcre2_match(code_->code, text, subject.size(), 0, 0, data.get(), code_->context);
  // The JIT's fixed stack is small; the interpreter works on the heap, within the heap limit.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code_->code, text, subject.size(), 0, PCRE2_NO_JIT, data.get(), code_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    spdlog::warn("Regular expression match stopped: {}", error_text(rc));
    return std::nullopt;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const std::size_t groups = capture_count() + 1;
  RegexMatch match;
  match.groups.reserve(groups);
  for (std::size_t i = 0; i < groups; ++i) {
    // Groups past the return count took no part in the match.
    if (i >= static_cast<std::size_t>(rc) || ovector[2 * i] == PCRE2_UNSET) {
      match.groups.emplace_back();
      continue;
    }
    match.groups.emplace_back(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
  }
  return match;
}

}  // namespace zq::utils
