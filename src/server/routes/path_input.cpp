/*
 * Checks request fields in the order given and answers with a bad-request error naming the first
 * whose text holds a NUL; absent text passes.
 */
#include "server/routes/path_input.h"

#include "server/error/api_error.h"

namespace zq::server::routes {

std::optional<http::Response> refuse_nul(std::initializer_list<PathField> fields) {
  for (const auto& field : fields)
    if (field.text && field.text->find('\0') != std::string_view::npos)
      return ApiError::bad_request("`" + std::string(field.name) + "` must not contain a NUL character")
          .into_response();
  return std::nullopt;
}

}  // namespace zq::server::routes
