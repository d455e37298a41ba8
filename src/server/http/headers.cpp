#include "server/http/headers.h"

#include <algorithm>

#include "utils/text/text.h"

namespace zq::server::http {

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (utils::ascii_iequals(k, name)) return v;
  return std::nullopt;
}

void Headers::add(std::string name, std::string value) {
  // Most messages carry a handful of fields: one allocation instead of one per doubling.
  if (fields_.capacity() == 0) fields_.reserve(8);
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return utils::ascii_iequals(f.first, name); });
}

}  // namespace zq::server::http
