/*
 * Gives an error's text by visiting its variant, with a prefix for the two kinds that hold only a
 * system error code.
 */
#include "services/attempts/container/container_error.h"

namespace zq::services::container {

std::string ContainerError::to_string() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // A new alternative without its own to_string() needs a branch here, or the last one will
        // not compile.
        if constexpr (std::is_same_v<E, Io>) return "Io error: " + e.code.message();
        else if constexpr (std::is_same_v<E, KillFailed>) return "Failed to kill process: " + e.code.message();
        else if constexpr (std::is_same_v<E, Other>) return e.text;
        else return e.to_string();
      },
      value);
}

}  // namespace zq::services::container
