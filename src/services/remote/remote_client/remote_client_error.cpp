#include "services/remote/remote_client/remote_client.h"

#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::services::remote_client {

namespace {

// The service's error body. Read only; {"error": "code"} or ["code"].
struct ApiErrorResponse {
  std::string error;

  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ApiErrorResponse";
};
BOOST_DESCRIBE_STRUCT(ApiErrorResponse, (), (error))

HandoffErrorCode remote_client_error_code(std::string_view text) {
  static constexpr std::pair<std::string_view, HandoffErrorCode> kCodes[] = {
      {"unsupported_provider", HandoffErrorCode::UnsupportedProvider},
      {"invalid_return_url", HandoffErrorCode::InvalidReturnUrl},
      {"invalid_challenge", HandoffErrorCode::InvalidChallenge},
      {"provider_error", HandoffErrorCode::ProviderError},
      {"not_found", HandoffErrorCode::NotFound},
      {"expired", HandoffErrorCode::Expired},
      {"expired_token", HandoffErrorCode::Expired},
      {"access_denied", HandoffErrorCode::AccessDenied},
      {"internal_error", HandoffErrorCode::InternalError},
  };
  for (const auto& [name, code] : kCodes)
    if (name == text) return code;
  return HandoffErrorCode::Other;
}

}  // namespace

std::string_view handoff_error_code_name(HandoffErrorCode code) {
  switch (code) {
    case HandoffErrorCode::UnsupportedProvider: return "UnsupportedProvider";
    case HandoffErrorCode::InvalidReturnUrl: return "InvalidReturnUrl";
    case HandoffErrorCode::InvalidChallenge: return "InvalidChallenge";
    case HandoffErrorCode::ProviderError: return "ProviderError";
    case HandoffErrorCode::NotFound: return "NotFound";
    case HandoffErrorCode::Expired: return "Expired";
    case HandoffErrorCode::AccessDenied: return "AccessDenied";
    case HandoffErrorCode::InternalError: return "InternalError";
    case HandoffErrorCode::Other: break;
  }
  return "Other";
}

std::string RemoteClientError::message() const {
  switch (kind) {
    case Kind::Transport: return "network error: " + detail;
    case Kind::Timeout: return "timeout";
    case Kind::Http: return "http " + std::to_string(status) + ": " + detail;
    case Kind::Api:
      if (code == HandoffErrorCode::Other) return "api error: Other(" + utils::debug_quoted(detail) + ")";
      return "api error: " + std::string(handoff_error_code_name(code));
    case Kind::Auth: return "unauthorized";
    case Kind::Json: return "json error: " + detail;
    case Kind::Url: return "url error: " + detail;
    case Kind::Storage: return "credentials storage error: " + detail;
    case Kind::Token: return "invalid access token: " + detail;
  }
  return detail;
}

RemoteClientError map_api_error(RemoteClientError error) {
  if (error.kind != RemoteClientError::Kind::Http) return error;
  auto body = utils::json::from_json<ApiErrorResponse>(error.detail);
  if (!body) return error;
  const auto code = remote_client_error_code(body->error);
  return RemoteClientError::api(code, code == HandoffErrorCode::Other ? std::move(body->error) : std::string());
}

}  // namespace zq::services::remote_client
