#include "services/skills/marketplace/registry_manager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <optional>

#include "services/skills/marketplace/npm_registry.h"
#include "utils/text/text.h"

#ifndef ZQ_NPM_MCP_PUBLISHER_SCOPE
#error "ZQ_NPM_MCP_PUBLISHER_SCOPE must be set by the build"
#endif

namespace zq::services::marketplace {

namespace asio = boost::asio;

namespace {

// Tested in this order; the first prefix that matches ends the test.
constexpr std::array<std::string_view, 19> kWellKnownScopes{
    "@googleapis", "@google-cloud", "@aws-sdk",    "@azure",   "@microsoft", "@slack",   "@stripe",
    "@twilio",     "@sendgrid",     "@octokit",    "@shopify", "@firebase",  "@supabase", "@prisma",
    "@vercel",     "@openai",       "@anthropic",  "@huggingface", ZQ_NPM_MCP_PUBLISHER_SCOPE};

// The words of `text`, split at runs of Unicode white space.
std::vector<std::string_view> registry_manager_terms(std::string_view text) {
  std::vector<std::string_view> terms;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t blank = utils::whitespace_length_at(text, i)) {
      i += blank;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && utils::whitespace_length_at(text, i) == 0) ++i;
    terms.push_back(text.substr(start, i - start));
  }
  return terms;
}

// One registry's outcome: its results, or nothing after the warning.
using SubSearchOutcome = std::vector<ExternalSearchResult>;

asio::awaitable<SubSearchOutcome> registry_manager_sub_search(std::shared_ptr<const ExternalRegistry> registry,
                                                              std::string query, std::size_t limit,
                                                              std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer limit_timer(executor, timeout);
  // The limit ends a slow search. The request's own timeout only backs it
  // up, later: at the same deadline the two raced, and a loaded machine
  // reported a slow registry as a failed request.
  auto searching = registry->search(std::move(query), limit, timeout * 2);
  auto waiting = limit_timer.async_wait(asio::use_awaitable);
  auto race = std::move(searching) || std::move(waiting);
  auto first = co_await std::move(race);
  if (first.index() == 1) {
    spdlog::warn("external registry search timed out registry={}", registry->id());
    co_return SubSearchOutcome{};
  }
  auto& found = std::get<0>(first);
  if (!found) {
    spdlog::warn("external registry search failed: {} registry={}", found.error().to_string(), registry->id());
    co_return SubSearchOutcome{};
  }
  co_return std::move(*found);
}

}  // namespace

double compute_relevance_score(const ExternalSearchResult& result, std::string_view query) {
  const std::string name = utils::to_lower_unicode(result.entry.name);
  const std::string description = utils::to_lower_unicode(result.entry.description);
  const std::string q = utils::to_lower_unicode(query);

  double scope = 0;
  for (std::string_view s : kWellKnownScopes)
    if (name.starts_with(s)) {
      scope = 0.2;
      break;
    }
  double coverage = 0;
  if (const auto terms = registry_manager_terms(q); !terms.empty()) {
    const std::string text = name + " " + description;
    const auto covered = std::ranges::count_if(terms, [&](std::string_view t) { return text.contains(t); });
    coverage = 0.25 * static_cast<double>(covered) / static_cast<double>(terms.size());
  }
  const double name_match = name == q || name.ends_with("/" + q) ? 0.1 : 0;
  const double popularity = result.popularity ? 0.2 * *result.popularity : 0;
  const double quality = result.quality ? 0.15 * *result.quality : 0.075;
  const double maintenance = result.maintenance ? 0.1 * *result.maintenance : 0.05;
  const double sum = ((((coverage + name_match) + popularity) + quality) + maintenance) + scope;
  return std::clamp(sum, 0.0, 1.0);
}

RegistryManager::RegistryManager() : registries_{std::make_shared<const NpmRegistry>()} {}

asio::awaitable<std::vector<ScoredExternalResult>> RegistryManager::search_external(std::string query,
                                                                                   std::size_t limit) const {
  auto executor = co_await asio::this_coro::executor;
  // One strand: each race's loser is cancelled without racing its own completion.
  auto strand = asio::make_strand(executor);
  using SubSearch = decltype(asio::co_spawn(strand, std::declval<asio::awaitable<SubSearchOutcome>>(), asio::deferred));
  std::vector<SubSearch> searches;
  searches.reserve(registries_.size());
  for (const auto& registry : registries_)
    searches.push_back(asio::co_spawn(strand, registry_manager_sub_search(registry, query, limit, timeout_),
                                      asio::deferred));
  auto group = asio::experimental::make_parallel_group(std::move(searches));
  auto waiting = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  auto finished = co_await std::move(waiting);
  const auto& errors = std::get<1>(finished);
  auto& outcomes = std::get<2>(finished);

  std::vector<ScoredExternalResult> scored;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (errors[i]) continue;  // a registry that threw adds nothing
    for (auto& r : outcomes[i]) {
      const double score = compute_relevance_score(r, query);
      scored.push_back(ScoredExternalResult{std::move(r), score});
    }
  }
  // NaN compares false both ways: such scores count as equal.
  std::ranges::stable_sort(scored, [](const ScoredExternalResult& a, const ScoredExternalResult& b) {
    return a.score > b.score;
  });
  if (scored.size() > limit) scored.resize(limit);
  co_return scored;
}

}  // namespace zq::services::marketplace
