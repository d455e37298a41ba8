#include "utils/percent_encoding.h"

#include <algorithm>

namespace zq::utils {

namespace {

bool percent_encoding_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void percent_encoding_append(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

std::string encode_query_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (percent_encoding_unreserved(c))
      out.push_back(static_cast<char>(c));
    else
      percent_encoding_append(out, c);
  }
  return out;
}

std::string encode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == ' ')
      out.push_back('+');
    else if (percent_encoding_unreserved(c))
      out.push_back(static_cast<char>(c));
    else
      percent_encoding_append(out, c);
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  const bool only_dots = !segment.empty() && std::ranges::all_of(segment, [](char c) { return c == '.'; });
  if (!only_dots) return encode_query_component(segment);
  std::string out;
  for (unsigned char c : segment) percent_encoding_append(out, c);
  return out;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += encode_query_component(name);
    out.push_back('=');
    out += encode_query_component(value);
  }
  return out;
}

}  // namespace zq::utils
