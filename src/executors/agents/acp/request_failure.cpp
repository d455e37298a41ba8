/*
 * Words a failed request for the user and decides whether a failed session start is really a
 * request to sign in. Both public functions read the agent's JSON error through the small helpers
 * above them, which check the type of what they find and give an empty or null result otherwise.
 * The sign-in decision draws on the error's data, code and message; the methods from
 * initialization only enrich the hint.
 */
#include "executors/agents/acp/request_failure.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

#include "utils/text/text.h"

namespace zq::executors::agents::acp {

namespace {

namespace rpc = utils::jsonrpc;
using Json = nlohmann::ordered_json;

// The protocol's error code for "authentication required".
constexpr int kRequestFailureAuthRequired = -32000;

// Writes compact JSON on one line. Bytes that are not UTF-8 become replacement characters, where
// the default handler would throw.
std::string request_failure_dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string request_failure_message(const Json& error) {
  auto message = error.find("message");
  return message != error.end() && message->is_string() ? message->get<std::string>() : std::string();
}

// The result points into `holder`, which has to outlive it. An empty array counts as no methods,
// so the caller can go on to another source.
const Json* request_failure_auth_methods(const Json& holder) {
  if (!holder.is_object()) return nullptr;
  auto methods = holder.find("authMethods");
  return methods != holder.end() && methods->is_array() && !methods->empty() ? &*methods : nullptr;
}

bool request_failure_says_auth(std::string_view message) {
  // Compared in lower case, and a stem covers several forms: "authenticat" matches
  // "Authentication" and "authenticated". "log in" does not match "login".
  static constexpr std::array<std::string_view, 4> kWords{"authenticat", "api key", "log in", "sign in"};
  const std::string lower = utils::ascii_lower(message);
  for (auto word : kWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string request_failure_text_of(const Json& method, std::string_view key) {
  // The copy into a std::string is made while the temporary that holds the untrimmed text still
  // exists.
  auto text = method.find(key);
  return text != method.end() && text->is_string() ? std::string(utils::trim_whitespace(text->get<std::string>()))
                                                   : std::string();
}

// One line per method: its description (or its name); with several, each
// named first so the user can tell them apart.
std::string request_failure_hint(const Json& methods) {
  std::string hint;
  for (const auto& method : methods) {
    if (!method.is_object()) continue;
    const std::string name = request_failure_text_of(method, "name");
    const std::string description = request_failure_text_of(method, "description");
    std::string line = description.empty() ? name : description;
    // With two methods, {name "Key", description "Set a key"} and {name "Browser"}, the hint is
    // "Key: Set a key", then "Browser" on the next line. The first alone would give just "Set a
    // key".
    if (methods.size() > 1 && !name.empty() && !description.empty()) line = name + ": " + description;
    if (line.empty()) continue;
    if (!hint.empty()) hint += '\n';
    hint += line;
  }
  return hint;
}

}  // namespace

std::string request_failure_text(const rpc::NoAnswer& failure) {
  switch (failure.kind) {
    case rpc::NoAnswer::Kind::error_response: {
      const Json& error = failure.error.get();
      std::string text = request_failure_message(error);
      if (auto data = error.find("data"); data != error.end() && !data->is_null())
        text += ": " + (data->is_string() ? data->get<std::string>() : request_failure_dump(*data));
      return text;
    }
    case rpc::NoAnswer::Kind::shutdown:
      return "server shut down unexpectedly";
    case rpc::NoAnswer::Kind::dropped:
      return "request dropped";
    case rpc::NoAnswer::Kind::cancelled:
      return "request cancelled";
    case rpc::NoAnswer::Kind::write_failed:
      // A set error code supplies the system's message; otherwise the text recorded with the write
      // is used.
      return failure.write.code ? failure.write.code.message() : failure.write.text;
  }
  return "request failed";
}

AcpEvent session_start_failure_event(const rpc::NoAnswer& failure, const utils::json::Value& initialized) {
  using Kind = AcpEvent::Kind;
  // Only an error response carries JSON to inspect, so the other kinds become a plain error before
  // `error` is touched.
  if (failure.kind != rpc::NoAnswer::Kind::error_response)
    return AcpEvent::make<Kind::Error>(request_failure_text(failure));
  const Json& error = failure.error.get();
  const std::string message = request_failure_message(error);
  const auto data = error.find("data");
  const Json* methods = data != error.end() ? request_failure_auth_methods(*data) : nullptr;
  const auto code = error.find("code");
  // Any one sign is enough: methods in the error's data, the integer code, or the wording of the
  // message. A code sent as a string does not count.
  const bool auth = methods || (code != error.end() && code->is_number_integer() &&
                                code->get<long long>() == kRequestFailureAuthRequired) ||
                    request_failure_says_auth(message);
  if (!auth) return AcpEvent::make<Kind::Error>(request_failure_text(failure));
  // Looked up only after the decision: an agent may list its sign-in methods at every start, and
  // that alone must not turn an unrelated failure into a sign-in request.
  if (!methods) methods = request_failure_auth_methods(initialized.get());
  std::string content = message.empty() ? std::string("Authentication required") : message;
  if (methods)
    if (const std::string hint = request_failure_hint(*methods); !hint.empty()) content += "\n" + hint;
  return AcpEvent::make<Kind::SetupRequired>(std::move(content));
}

}  // namespace zq::executors::agents::acp
