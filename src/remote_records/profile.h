// The signed-in user of the shared API as its profile request answers
// (`ProfileResponse`), and the sign-in state the local API reports
// (`LoginStatus`, tagged by "status", and `StatusResponse`). Plain values;
// safe to share read-only; the profile records also read from their
// positional array forms.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

// One identity provider linked to the user.
struct ProviderProfile {
  std::string provider;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
  std::optional<std::string> email;
  std::optional<std::string> avatar_url;

  bool operator==(const ProviderProfile&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProviderProfile";
};
BOOST_DESCRIBE_STRUCT(ProviderProfile, (), (provider, username, display_name, email, avatar_url))

struct ProfileResponse {
  utils::Uuid user_id;
  std::optional<std::string> username;
  std::string email;
  std::vector<ProviderProfile> providers;

  bool operator==(const ProfileResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ProfileResponse";
};
BOOST_DESCRIBE_STRUCT(ProfileResponse, (), (user_id, username, email, providers))

namespace login_status {

struct LoggedOut {
  bool operator==(const LoggedOut&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoggedOut, (), ())

struct LoggedIn {
  ProfileResponse profile;
  bool operator==(const LoggedIn&) const = default;
};
BOOST_DESCRIBE_STRUCT(LoggedIn, (), (profile))

enum class Status { loggedout, loggedin };
BOOST_DESCRIBE_ENUM(Status, loggedout, loggedin)

}  // namespace login_status

// {"status":"loggedout"} or {"status":"loggedin","profile":{…}}.
struct LoginStatus : std::variant<login_status::LoggedOut, login_status::LoggedIn> {
  using variant::variant;
  using LoggedOut = login_status::LoggedOut;
  using LoggedIn = login_status::LoggedIn;
  using json_tag_type = login_status::Status;
  static constexpr std::string_view json_tag_key = "status";
};

// The answer of the local sign-in status route; keys without a value are
// left out, not written as null.
struct StatusResponse {
  bool logged_in = false;
  std::optional<ProfileResponse> profile;
  std::optional<bool> degraded;  // never set by this application

  bool operator==(const StatusResponse&) const = default;
  static constexpr std::array json_skip_absent_keys = {std::string_view("profile"), std::string_view("degraded")};
};
BOOST_DESCRIBE_STRUCT(StatusResponse, (), (logged_in, profile, degraded))

}  // namespace zq::remote_records
