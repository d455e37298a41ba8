// Files compiled into the program by cmake/ZqEmbed.cmake: read-only tables
// sorted by name, each returned by a generated `zq::embedded::<set>()`.
// Immutable; safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zq::utils {

struct EmbeddedFile {
  std::string_view name;  // path below the embedded directory, "/"-separated
  std::span<const std::uint8_t> bytes;
};

// Exact, case-sensitive lookup by bisection; `files` must be sorted by name.
// Backslashes in `name` count as "/", so Windows-style paths find the same entry.
std::optional<std::span<const std::uint8_t>> find_embedded_file(std::span<const EmbeddedFile> files,
                                                                std::string_view name);

}  // namespace zq::utils
