/*
 * Asks an npm registry for packages and turns its reply into catalog-shaped results. A search
 * builds the address first, then sends the request and parses the body on a blocking worker, so
 * the awaiting coroutine holds no thread. Transport and parse failures come back as Http errors,
 * whereas a status outside 2xx counts as an empty success. The base address is the sole state and
 * stays fixed after construction.
 */
#include "services/skills/marketplace/npm_registry.h"


#include <cmath>
#include <limits>

#include "services/app/setup/setup_settings.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/net/http_client.h"
#include "utils/text/charset.h"
#include "utils/text/percent_encoding.h"

namespace zq::services::marketplace {

using Kind = MarketplaceError::Kind;

namespace {

// The npm search reply, read leniently as npm documents it: unknown
// members ignored, null in an optional member counted as absent.
struct NpmScoreDetail {
  double popularity = 0;
  double quality = 0;
  double maintenance = 0;
  // Members named here may be missing from the reply and then keep their default of 0.
  static constexpr std::array json_optional_keys{std::string_view("popularity"), std::string_view("quality"),
                                                 std::string_view("maintenance")};
};
BOOST_DESCRIBE_STRUCT(NpmScoreDetail, (), (popularity, quality, maintenance))

struct NpmScore {
  std::optional<NpmScoreDetail> detail;
};
BOOST_DESCRIBE_STRUCT(NpmScore, (), (detail))

struct NpmPerson {
  std::optional<std::string> name;
};
BOOST_DESCRIBE_STRUCT(NpmPerson, (), (name))

struct NpmLinks {
  std::optional<std::string> npm;
  std::optional<std::string> repository;
};
BOOST_DESCRIBE_STRUCT(NpmLinks, (), (npm, repository))

struct NpmPackage {
  std::string name;
  std::optional<std::string> description;
  std::string version;
  std::vector<std::string> keywords;
  std::optional<NpmPerson> author;
  std::optional<NpmLinks> links;
  // A missing list stays empty, but null is refused, since the member is not a std::optional.
  static constexpr std::array json_optional_keys{std::string_view("keywords")};
};
BOOST_DESCRIBE_STRUCT(NpmPackage, (), (name, description, version, keywords, author, links))

struct NpmSearchObject {
  NpmPackage package;
  std::optional<NpmScore> score;
};
BOOST_DESCRIBE_STRUCT(NpmSearchObject, (), (package, score))

struct NpmSearchResponse {
  std::vector<NpmSearchObject> objects;
};
BOOST_DESCRIBE_STRUCT(NpmSearchResponse, (), (objects))

// The popularity as a star count: times 10000, toward zero, saturating.
std::int64_t npm_registry_stars(double popularity) {
  const double scaled = popularity * 10000.0;
  // NaN compares false with both bounds below and would reach the cast, whose result is undefined
  // for it.
  if (std::isnan(scaled)) return 0;
  // The bound is 2^63, which a double holds exactly while the largest int64 is one less; hence >=,
  // so that 2^63 itself never reaches the cast.
  if (scaled >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  // The cast drops the fraction: a popularity of 0.12345 scales to 1234.5 and gives 1234.
  return static_cast<std::int64_t>(scaled);
}

ExternalSearchResult npm_registry_result(NpmSearchObject o) {
  ExternalSearchResult r;
  db::models::MarketplaceCatalogEntry& e = r.entry;
  NpmPackage& p = o.package;
  // Must come before the next line, which moves the name away.
  e.package_id = "npm:" + p.name;
  e.name = std::move(p.name);
  e.description = p.description.value_or("");
  e.version = std::move(p.version);
  e.author = p.author && p.author->name ? *p.author->name : std::string();
  e.category = "npm";
  e.tags = utils::json::to_json(p.keywords);
  e.download_url = p.links && p.links->npm ? *p.links->npm : std::string();
  e.repository_url = p.links && p.links->repository ? *p.links->repository : std::string();
  e.open_source = 1;
  // Empty when either the score or its detail is absent, so a score holding just a final value
  // counts as unrated.
  const std::optional<NpmScoreDetail> detail = o.score ? o.score->detail : std::nullopt;
  if (detail) {
    r.popularity = detail->popularity;
    r.quality = detail->quality;
    r.maintenance = detail->maintenance;
  } else {
    // Zero rather than absent, so the dereference below has a value on both branches; quality and
    // maintenance stay absent.
    r.popularity = 0.0;
  }
  e.star_count = npm_registry_stars(*r.popularity);
  return r;
}

}  // namespace

NpmRegistry::NpmRegistry() : base_url_(setup::SetupSettings::from_build().npm_registry) {}

std::expected<std::vector<ExternalSearchResult>, MarketplaceError> NpmRegistry::read_search_reply(
    std::string_view body) {
  auto reply = utils::json::from_json<NpmSearchResponse>(body);
  // One object without a required member, such as a version, fails the whole reply, not just that
  // object.
  if (!reply)
    return std::unexpected(MarketplaceError{Kind::Http, "error decoding response body: " + reply.error().to_string()});
  std::vector<ExternalSearchResult> results;
  results.reserve(reply->objects.size());
  for (auto& o : reply->objects) results.push_back(npm_registry_result(std::move(o)));
  return results;
}

boost::asio::awaitable<std::expected<std::vector<ExternalSearchResult>, MarketplaceError>> NpmRegistry::search(
    std::string query, std::size_t limit, std::chrono::milliseconds timeout) const {
  utils::http::Request request;
  // Form encoding keeps spaces and reserved characters in the query from breaking the address:
  // "hello world" with limit 3 becomes text=hello+world&size=3.
  request.url = base_url_ + "/-/v1/search?" + utils::encode_form({{"text", query}, {"size", std::to_string(limit)}});
  request.timeout = timeout;
  // Stopped when the manager gives up on it, so no thread is held past its limit.
  auto fetching = utils::run_blocking_stoppable(
      [request = std::move(request)](std::stop_token stop) -> std::expected<std::vector<ExternalSearchResult>, MarketplaceError> {
        auto response = utils::http::Client().send(request, utils::http::TransferOptions{.stop = stop});
        if (!response) return std::unexpected(MarketplaceError{Kind::Http, response.error().text()});
        // Callers can't tell a 503 from a search without hits, and no error reaches them to log.
        if (response->status < 200 || response->status > 299) return std::vector<ExternalSearchResult>{};
        return read_search_reply(utils::decode_text(response->body, response->content_type));
      },
      utils::BlockingWork::long_work);
  // An awaitable is move-only, so the named one has to be moved into co_await.
  co_return co_await std::move(fetching);
}

boost::asio::awaitable<std::expected<void, MarketplaceError>> NpmRegistry::install(std::string) const {
  // Refuses without looking at the id or contacting the registry.
  co_return std::unexpected(MarketplaceError{
      Kind::Other,
      "npm packages should be installed via create_skill. Use the AI agent to analyze the package API and generate "
      "a skill wrapper."});
}

}  // namespace zq::services::marketplace
