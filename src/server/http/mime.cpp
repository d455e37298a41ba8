/*
 * Looks up a content type by the last extension without its dot: a.tar.gz is looked up as gz.
 */
#include "server/http/mime.h"

#include "utils/text/mime.h"

namespace zq::server::http {

std::string_view mime_type_for(const std::filesystem::path& file) {
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return utils::mime_type_for_extension(ext).value_or("application/octet-stream");
}

}  // namespace zq::server::http
