// The answer of a route whose credential store failed: 500 "Credential store
// error: <the store's text>". The text names the failure's kind only, never
// the secret. Pure.
#pragma once

#include "server/error/api_error.h"
#include "utils/crypto/credential_store.h"

namespace zq::server::routes {

inline ApiError credential_store_error(const utils::CredentialError& e) {
  return ApiError::internal("Credential store error: " + e.message());
}

}  // namespace zq::server::routes
