#include "utils/text/redact.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zq::utils {

namespace {

struct Rule {
  const char* pattern;
  const char* replacement;
};

// Case-insensitive. `\b` keeps "task-…" from reading as an "sk-" key.
constexpr Rule kRules[] = {
    {R"(\bbearer\s+[A-Za-z0-9._~+/=-]+)", "Bearer [REDACTED]"},
    {R"(\bgithub_pat_[A-Za-z0-9_]{20,})", "[REDACTED]"},
    {R"(\bgh[pousr]_[A-Za-z0-9]{20,})", "[REDACTED]"},
    {R"(\bsk-[A-Za-z0-9_-]{8,})", "[REDACTED]"},
    {R"((key|token)=[^\s&"',;]+)", "${1}=[REDACTED]"},
};

using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;

std::vector<Code> compile_rules() {
  std::vector<Code> out;
  for (const auto& rule : kRules) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &offset, nullptr);
    if (!code) throw std::logic_error(std::string("bad redaction pattern: ") + rule.pattern);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    out.emplace_back(code, pcre2_code_free);
  }
  return out;
}

std::string substitute_all(const pcre2_code* code, std::string_view text, const char* replacement) {
  std::string out(text.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE out_len = out.size();
    int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
    if (rc >= 0) {
      out.resize(out_len);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    out.resize(out_len);  // the length it needs
  }
  // A text the engine can't handle is dropped rather than passed on unredacted.
  return "[REDACTED]";
}

bool is_path_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::string strip_url_userinfo(std::string_view url) {
  std::size_t authority = 0;
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) authority = scheme_end + 3;
  std::size_t authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  auto at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

std::string strip_urls_userinfo_in_text(std::string_view text) {
  auto is_scheme_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  };
  auto ends_url = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"'; };
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    std::size_t start = sep;
    while (start > pos && is_scheme_char(text[start - 1])) --start;
    std::size_t end = sep + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    out.append(text.substr(pos, start - pos));
    out.append(strip_url_userinfo(text.substr(start, end - start)));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_secrets(std::string_view text) {
  static const std::vector<Code> rules = compile_rules();
  std::string out(text);
  for (std::size_t i = 0; i < rules.size(); ++i) out = substitute_all(rules[i].get(), out, kRules[i].replacement);
  return out;
}

std::string replace_home_dir(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    auto hit = text.find(home, pos);
    if (hit == std::string_view::npos) break;
    auto after = hit + home.size();
    bool ends_component = after == text.size() || !is_path_char(text[after]);
    bool starts_path = hit == 0 || !is_path_char(text[hit - 1]);
    out.append(text.substr(pos, hit - pos));
    out.append(ends_component && starts_path ? std::string_view("~") : home);
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace zq::utils
