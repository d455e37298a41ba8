// The browser sign-in hand-off with the shared API and the renewal of its
// access token: requests the shared-API client writes and the replies it
// reads. Token values are opaque text here. Plain values; the replies also
// read from their positional array forms.
#pragma once

#include <string>
#include <string_view>

#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::remote_records {

struct HandoffInitRequest {
  std::string provider;
  std::string return_to;
  std::string app_challenge;  // digest of the verifier the application keeps

  bool operator==(const HandoffInitRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(HandoffInitRequest, (), (provider, return_to, app_challenge))

struct HandoffInitResponse {
  utils::Uuid handoff_id;
  std::string authorize_url;

  bool operator==(const HandoffInitResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "HandoffInitResponse";
};
BOOST_DESCRIBE_STRUCT(HandoffInitResponse, (), (handoff_id, authorize_url))

struct HandoffRedeemRequest {
  utils::Uuid handoff_id;
  std::string app_code;
  std::string app_verifier;

  bool operator==(const HandoffRedeemRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(HandoffRedeemRequest, (), (handoff_id, app_code, app_verifier))

struct HandoffRedeemResponse {
  std::string access_token;
  std::string refresh_token;

  bool operator==(const HandoffRedeemResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "HandoffRedeemResponse";
};
BOOST_DESCRIBE_STRUCT(HandoffRedeemResponse, (), (access_token, refresh_token))

struct TokenRefreshRequest {
  std::string refresh_token;

  bool operator==(const TokenRefreshRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenRefreshRequest, (), (refresh_token))

struct TokenRefreshResponse {
  std::string access_token;
  std::string refresh_token;

  bool operator==(const TokenRefreshResponse&) const = default;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "TokenRefreshResponse";
};
BOOST_DESCRIBE_STRUCT(TokenRefreshResponse, (), (access_token, refresh_token))

}  // namespace zq::remote_records
