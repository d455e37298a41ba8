/*
 * Builds the address and the JSON text of one analytics request. The caller's properties are
 * copied, not changed, and the common fields are added to the copy, with device() asking the
 * operating system anew for each such body. Keys come out in the order they are first assigned.
 */
#include "services/app/analytics/event_body.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "utils/values/time.h"
#include "utils/values/version.h"

namespace zq::services::analytics {

namespace {

nlohmann::ordered_json device() {
  struct utsname un {};
  const bool known = ::uname(&un) == 0;
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  d["os_type"] = known ? un.sysname : "unknown";
  d["os_version"] = known ? un.release : "unknown";
  d["architecture"] = known && un.machine[0] != '\0' ? un.machine : "unknown";
  // Pointer width of this build, not of the kernel: 8 bytes give "64-bit".
  d["bitness"] = std::to_string(sizeof(void*) * 8) + "-bit";
  return d;
}

}  // namespace

std::string capture_url(std::string_view endpoint) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return std::string(endpoint) + "/capture/";
}

std::string event_body(std::string_view api_key, std::string_view event, std::string_view distinct_id,
                       const nlohmann::ordered_json* properties) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["api_key"] = api_key;
  body["event"] = event;
  body["distinct_id"] = distinct_id;
  if (event == "$identify") {
    if (properties) body["$set"] = *properties;
  } else if (properties && !properties->is_object()) {
    // An array cannot take the fields below: indexing it by a string key would throw.
    body["properties"] = *properties;
  } else {
    auto props = properties ? *properties : nlohmann::ordered_json::object();
    // Set after the copy, so these values win over caller keys of the same name.
    props["timestamp"] = utils::format_rfc3339(utils::now_utc());
    props["version"] = utils::kAppVersion;
    props["device"] = device();
    props["source"] = "backend";
    body["properties"] = std::move(props);
  }
  // Invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zq::services::analytics
