/*
 * Walks the given fields in order and returns a 400 reply for the first bad one, so a caller that
 * gets nothing back can go on.
 */
#include "server/routes/choice_input.h"

#include <algorithm>

#include "server/error/api_error.h"
#include "utils/text/text.h"

namespace zq::server::routes {

std::optional<http::Response> refuse_unknown_choice(std::initializer_list<ChoiceField> fields) {
  for (const auto& field : fields) {
    // An absent value passes; whether a field is required is not decided here.
    if (!field.value || std::ranges::find(field.allowed, *field.value) != field.allowed.end()) continue;
    std::string choices;
    // The separator goes in only once the text has content, giving "specify, plan" with no comma
    // at either end.
    for (const auto choice : field.allowed) choices += (choices.empty() ? "" : ", ") + std::string(choice);
    return ApiError::bad_request("Invalid `" + std::string(field.name) + "` \"" + utils::utf8_lossy(*field.value) +
                                 "\": expected one of " + choices)
        .into_response();
  }
  return std::nullopt;
}

std::optional<http::Response> refuse_negative(std::initializer_list<CountField> fields) {
  for (const auto& field : fields)
    if (field.value && *field.value < 0)
      return ApiError::bad_request("`" + std::string(field.name) + "` must not be negative").into_response();
  return std::nullopt;
}

}  // namespace zq::server::routes
