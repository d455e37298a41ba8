/*
 * Writes and reads GhCliSetupError as JSON by hand: the two cases without data are bare strings,
 * and the one with data is an object whose single key names it.
 */
#include "server/routes/task_attempts/requests.h"

namespace zq::utils::json {

using server::routes::task_attempts::GhCliSetupError;
namespace gh = server::routes::task_attempts::gh_cli_setup_error;

void Codec<GhCliSetupError>::write(Writer& w, const GhCliSetupError& v) {
  if (std::holds_alternative<gh::BrewMissing>(v)) return w.string("BrewMissing");
  if (std::holds_alternative<gh::SetupHelperNotSupported>(v)) return w.string("SetupHelperNotSupported");
  w.begin_object();
  w.key("Other");
  // Only Other is left after the two checks above, so std::get cannot throw for a variant that
  // holds a value.
  json::write(w, std::get<gh::Other>(v));
  w.end_object();
}

GhCliSetupError Codec<GhCliSetupError>::read(const Node& n, ReadContext& ctx) {
  if (n.kind == Node::Kind::string) {
    if (n.string == "BrewMissing") return gh::BrewMissing{};
    if (n.string == "SetupHelperNotSupported") return gh::SetupHelperNotSupported{};
    ctx.fail("unknown variant `" + n.string + "`, expected one of `BrewMissing`, `SetupHelperNotSupported`, `Other`");
  }
  // An object with a second key beside Other is refused too. The size is tested before front(),
  // which needs a non-empty list.
  if (n.kind != Node::Kind::object || n.members.size() != 1 || n.members.front().first != "Other")
    ctx.invalid_type(n, "enum GhCliSetupError");
  ctx.push_key("Other");
  auto other = json::read<gh::Other>(n.members.front().second, ctx);
  ctx.pop();
  return other;
}

}  // namespace zq::utils::json
