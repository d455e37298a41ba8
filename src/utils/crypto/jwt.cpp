/*
 * Reads one claim from a three-part token without checking its signature. Both extract functions
 * hand the token to decode_unverified, choosing a small Claims struct that holds just the claim
 * they need. That template splits the text, requires a header with a listed algorithm, then parses
 * the payload. Failures there come back as Decode errors; an absent claim or an unusable value
 * gets its own kind from the caller, and message() turns either into text.
 */
#include "utils/crypto/jwt.h"

#include <fmt/format.h>

#include "utils/json/record.h"
#include "utils/text/base64url.h"

namespace zq::utils {

namespace token {

// The algorithms a token header may name; any other makes the header invalid.
enum class Algorithm { HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512, EdDSA };
// Boost.Describe knows just the names listed here, so a new enumerator has to be added in both
// places.
BOOST_DESCRIBE_ENUM(Algorithm, HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512,
                    EdDSA)

struct Header {
  // Not optional, so a header without `alg` is refused.
  Algorithm alg;
};
BOOST_DESCRIBE_STRUCT(Header, (), (alg))

struct SubClaim {
  // Optional so that an absent or null claim reads as empty and becomes MissingSub, while a wrong
  // type stays a Decode error.
  std::optional<std::string> sub;
};
BOOST_DESCRIBE_STRUCT(SubClaim, (), (sub))

struct ExpClaim {
  std::optional<std::int64_t> exp;
};
BOOST_DESCRIBE_STRUCT(ExpClaim, (), (exp))

}  // namespace token

namespace {

TokenClaimsError decode_error(std::string text) {
  return {TokenClaimsError::Kind::Decode, std::move(text)};
}

std::expected<std::string, std::string> decode_part(std::string_view part, std::string_view name) {
  auto bytes = base64url_decode(part);
  if (!bytes) return std::unexpected(fmt::format("invalid base64 in token {}", name));
  return std::string(bytes->begin(), bytes->end());
}

// Splits header.payload.signature, checks the header and reads the payload
// into Claims. The signature part is ignored on purpose (see jwt.h).
template <class Claims>
std::expected<Claims, TokenClaimsError> decode_unverified(std::string_view token) {
  // For "h.p.s" the last dot leaves "h.p", and the first dot then parts header from payload. With
  // four parts the extra dot stays in the payload text, where base64 decoding rejects it.
  auto last_dot = token.rfind('.');
  if (last_dot == std::string_view::npos) return std::unexpected(decode_error("token has no signature part"));
  auto message = token.substr(0, last_dot);
  auto first_dot = message.find('.');
  if (first_dot == std::string_view::npos) return std::unexpected(decode_error("token has no payload part"));

  auto header = decode_part(message.substr(0, first_dot), "header");
  if (!header) return std::unexpected(decode_error(header.error()));
  // The parsed header is dropped: parsing serves as the check that `alg` names a listed algorithm.
  if (auto h = json::from_json<token::Header>(*header); !h)
    return std::unexpected(decode_error("invalid token header: " + h.error().to_string()));

  auto payload = decode_part(message.substr(first_dot + 1), "payload");
  if (!payload) return std::unexpected(decode_error(payload.error()));
  auto claims = json::from_json<Claims>(*payload);
  if (!claims) return std::unexpected(decode_error("invalid token payload: " + claims.error().to_string()));
  return *claims;
}

// Days from 1970-01-01 to a proleptic Gregorian date, for any year.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day comes last in its year.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and year 399 within it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The date-time range other components of the system can represent.
constexpr std::int64_t kMinExp = days_from_civil(-262144, 1, 1) * 86400;
// The extra 86399 seconds reach 23:59:59 of the last day.
constexpr std::int64_t kMaxExp = days_from_civil(262143, 12, 31) * 86400 + 86399;

}  // namespace

std::string TokenClaimsError::message() const {
  switch (kind) {
    case Kind::Decode: return "failed to decode JWT: " + detail;
    case Kind::MissingExp: return "missing `exp` claim in token";
    case Kind::InvalidExp: return fmt::format("invalid `exp` value `{}`", exp);
    case Kind::MissingSub: return "missing `sub` claim in token";
    case Kind::InvalidSub: return "invalid `sub` value: " + detail;
  }
  return "invalid token";
}

std::expected<Uuid, TokenClaimsError> extract_subject(std::string_view token) {
  auto claims = decode_unverified<token::SubClaim>(token);
  if (!claims) return std::unexpected(claims.error());
  if (!claims->sub) return std::unexpected(TokenClaimsError{TokenClaimsError::Kind::MissingSub, {}});
  auto id = Uuid::parse(*claims->sub);
  if (!id) return std::unexpected(TokenClaimsError{TokenClaimsError::Kind::InvalidSub, *claims->sub});
  return *id;
}

std::expected<std::chrono::sys_seconds, TokenClaimsError> extract_expiration(std::string_view token) {
  auto claims = decode_unverified<token::ExpClaim>(token);
  if (!claims) return std::unexpected(claims.error());
  if (!claims->exp) return std::unexpected(TokenClaimsError{TokenClaimsError::Kind::MissingExp, {}});
  std::int64_t exp = *claims->exp;
  // Both bounds are themselves accepted; the refused number travels in the error for message() to
  // print.
  if (exp < kMinExp || exp > kMaxExp)
    return std::unexpected(TokenClaimsError{TokenClaimsError::Kind::InvalidExp, {}, exp});
  return std::chrono::sys_seconds{std::chrono::seconds{exp}};
}

}  // namespace zq::utils
