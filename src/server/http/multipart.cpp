/*
 * Cuts a buffered multipart/form-data body into fields that own copies of their text, so the
 * result does not depend on the request staying alive. The boundary comes from the Content-Type
 * header, and the same parameter parser then reads the name and file name of each part. Parsing
 * moves a view forward through the body and stops at the first error, dropping the fields read so
 * far.
 */
#include "server/http/multipart.h"

#include "utils/text/text.h"

namespace zq::server::http {

namespace {

// The value of `name` among "; "-separated parameters (quoted or not).
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
  // Starting at the first semicolon skips the leading value, such as form-data.
  std::size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    auto eq = header.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    auto key = utils::trim_ascii(header.substr(i, eq - i), " \t");
    std::string value;
    std::size_t j = eq + 1;
    if (j < header.size() && header[j] == '"') {
      // Inside quotes a semicolon is plain text, and a backslash makes the next character literal,
      // so an escaped quote does not end the value.
      for (++j; j < header.size() && header[j] != '"'; ++j) {
        if (header[j] == '\\' && j + 1 < header.size()) ++j;
        value += header[j];
      }
      // The search resumes at the closing quote, so semicolons within the value are not taken for
      // separators. Without a closing quote j is at the end, nothing is found and the loop stops.
      i = header.find(';', j);
    } else {
      auto end = header.find(';', j);
      value = std::string(utils::trim_ascii(header.substr(j, end == std::string_view::npos ? end : end - j), " \t"));
      i = end;
    }
    if (utils::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<MultipartField>, MultipartError> read_multipart(const Request& req) {
  auto ct = req.header("Content-Type").value_or("");
  auto boundary = parameter(ct, "boundary");
  if (!utils::ascii_iequals(utils::trim_ascii(ct.substr(0, ct.find(';')), " \t"), "multipart/form-data") || !boundary || boundary->empty())
    return std::unexpected(MultipartError{"Invalid `boundary` for `multipart/form-data` request"});

  const std::string delimiter = "--" + *boundary;
  std::string_view body = req.body;
  auto at = body.find(delimiter);
  if (at == std::string_view::npos) return std::unexpected(MultipartError{"incomplete multipart stream"});
  // Text before the first delimiter is dropped.
  body.remove_prefix(at + delimiter.size());

  std::vector<MultipartField> fields;
  // On each pass body starts just after a delimiter; the two checks below tell the closing
  // delimiter from one that opens another part.
  for (;;) {
    if (body.starts_with("--")) return fields;  // closing delimiter
    if (!body.starts_with("\r\n")) return std::unexpected(MultipartError{"malformed multipart delimiter"});
    body.remove_prefix(2);
    auto head_end = body.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::unexpected(MultipartError{"incomplete multipart headers"});
    MultipartField field;
    bool disposition = false;
    std::string_view head = body.substr(0, head_end);
    while (!head.empty()) {
      auto eol = head.find("\r\n");
      auto line = head.substr(0, eol);
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        auto name = utils::trim_ascii(line.substr(0, colon), " \t");
        auto value = utils::trim_ascii(line.substr(colon + 1), " \t");
        if (utils::ascii_iequals(name, "Content-Disposition")) {
          disposition = true;
          // A missing name becomes an empty string, while a missing filename stays unset, which
          // lets a caller tell a plain field from a file.
          field.name = parameter(value, "name").value_or("");
          field.file_name = parameter(value, "filename");
        } else if (utils::ascii_iequals(name, "Content-Type")) {
          field.content_type = std::string(value);
        }
      }
      // The last header line has no line break of its own, because head was cut before the blank
      // line.
      if (eol == std::string_view::npos) break;
      head.remove_prefix(eol + 2);
    }
    if (!disposition) return std::unexpected(MultipartError{"a multipart field has no Content-Disposition"});
    body.remove_prefix(head_end + 4);
    // The line break before a delimiter belongs to the delimiter, not to the data. Earlier line
    // breaks in the data are kept.
    auto end = body.find("\r\n" + delimiter);
    if (end == std::string_view::npos) return std::unexpected(MultipartError{"incomplete multipart stream"});
    field.data = std::string(body.substr(0, end));
    fields.push_back(std::move(field));
    // Restores the loop's starting point. For "hello\r\n--XyZ--" end is 5, so 5 + 2 + 5 bytes go
    // and "--" is left, which ends the loop.
    body.remove_prefix(end + 2 + delimiter.size());
  }
}

}  // namespace zq::server::http
