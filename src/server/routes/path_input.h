// The check every route runs on a path or name it takes from a request. The
// operating system reads such text only up to its first NUL byte, so
// "/etc\0/x" would name /etc while every check of ours saw the whole text:
// such input is refused before anything looks at the disk or the database.
// Pure.
#pragma once

#include "server/http/response.h"

#include <optional>
#include <string>
#include <string_view>
#include <initializer_list>

namespace zq::server::routes {

// A field as the check sees it: its name for the message and its text, if any.
struct PathField {
  std::string_view name;
  std::optional<std::string_view> text;

  PathField(std::string_view n, const std::string& t) : name(n), text(t) {}
  PathField(std::string_view n, const std::optional<std::string>& t) : name(n) {
    if (t) text = *t;
  }
};

// 400 naming the first field whose text holds a NUL byte; nothing when none does.
std::optional<http::Response> refuse_nul(std::initializer_list<PathField> fields);

}  // namespace zq::server::routes
