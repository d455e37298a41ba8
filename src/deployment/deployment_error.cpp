/*
 * Gives the text of whichever error the variant holds, picking the branch by type at compile time.
 */
#include "deployment/deployment_error.h"

namespace zq::deployment {

std::string DeploymentError::to_string() const {
  // A kind without a branch of its own reaches the last one, so it needs a to_string() to compile.
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Io>) return e.code.message();
        else if constexpr (std::is_same_v<E, RemoteClientNotConfigured>) return "Remote client not configured";
        else if constexpr (std::is_same_v<E, FilesystemWatcherError> || std::is_same_v<E, Event> ||
                           std::is_same_v<E, Other>)
          return e.text;
        else return e.to_string();
      },
      value);
}

}  // namespace zq::deployment
