// The checks of a request's values that the database would otherwise refuse
// as a failure of ours, or store as nonsense: a text that must be one of a
// fixed set (a plan's phase, a node's status, an event's severity) and a
// count that cannot be negative. Each answers 400 naming the field. Pure.
#pragma once

#include "server/http/response.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq::server::routes {

// A field as the check sees it: its name for the message, its text if given,
// and the values it may take.
struct ChoiceField {
  std::string_view name;
  const std::optional<std::string>& value;
  std::span<const std::string_view> allowed;
};

// 400 naming the first field whose text is none of its values ("Invalid
// `phase` \"x\": expected one of specify, plan"); nothing when all are.
std::optional<http::Response> refuse_unknown_choice(std::initializer_list<ChoiceField> fields);

// A count as the check sees it: its name and its value, if given.
struct CountField {
  std::string_view name;
  std::optional<std::int64_t> value;
};

// 400 naming the first field below zero ("`input_tokens` must not be
// negative"); nothing when none is.
std::optional<http::Response> refuse_negative(std::initializer_list<CountField> fields);

}  // namespace zq::server::routes
