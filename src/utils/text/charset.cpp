#include "utils/text/charset.h"

#include <cerrno>
#include <iconv.h>

#include "utils/text/text.h"

namespace zq::utils {

namespace {

constexpr std::string_view kCharsetReplacement = "\xEF\xBF\xBD";

bool charset_is_utf8(std::string_view name) { return ascii_iequals(name, "utf-8") || ascii_iequals(name, "utf8"); }

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = trim_ascii(rest.substr(0, next));
    at = next == std::string_view::npos ? next : at + 1 + next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !ascii_iequals(trim_ascii(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim_ascii(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view content_type) {
  const std::string charset = content_type_charset(content_type);
  if (charset.empty() || charset_is_utf8(charset)) return utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out.append(kCharsetReplacement);
    if (errno == EINVAL) break;  // a sequence cut off at the end
    ++in;                        // EILSEQ: skip the byte that does not decode
    --in_left;
  }
  char* o = buffer;
  std::size_t o_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &o_left);  // the shift state's closing bytes
  out.append(buffer, static_cast<std::size_t>(o - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace zq::utils
