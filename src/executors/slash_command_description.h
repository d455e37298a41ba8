// One slash command an agent offers: its name without the slash and an
// optional one-line description, left out of the JSON when absent. A plain
// value; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>

namespace zq::executors {

struct SlashCommandDescription {
  std::string name;
  std::optional<std::string> description;

  static constexpr bool json_skip_absent = true;

  bool operator==(const SlashCommandDescription&) const = default;
};
BOOST_DESCRIBE_STRUCT(SlashCommandDescription, (), (name, description))

}  // namespace zq::executors
