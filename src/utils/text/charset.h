// Text of an HTTP body in the character set its content type names
// ("text/plain; charset=ISO-8859-1"), as UTF-8. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::utils {

// The `charset` parameter of a content type, unquoted; "" when there is none.
std::string content_type_charset(std::string_view content_type);

// `bytes` decoded from the content type's charset (glibc's iconv), UTF-8 when
// it names none or one iconv does not know; every sequence that does not
// decode becomes U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view content_type);

}  // namespace zq::utils
