#include "utils/text/percent_encoding.h"

namespace zq::utils {

namespace {

bool percent_encoding_alphanumeric(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void percent_encoding_append(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

void percent_encoding_form_component(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (percent_encoding_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      percent_encoding_append(out, c);
  }
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (percent_encoding_alphanumeric(c) || c == '-' || c == '_' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      percent_encoding_append(out, c);
  }
  return out;
}

std::string encode_query_component(std::string_view text) { return encode_path_segment(text); }

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    percent_encoding_form_component(out, name);
    out.push_back('=');
    percent_encoding_form_component(out, value);
  }
  return out;
}

}  // namespace zq::utils
