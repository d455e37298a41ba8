// The shared-service client's cost per call: 1,000 sequential GET
// /v1/issues/{id} through RemoteClient (resolution, headers, token check,
// its curl multi thread, the hand-back to the caller's executor and the
// record's decoding) against the same requests on one reused libcurl easy
// handle, both against the loopback fake service. The ratio of the two is
// the client's overhead over a bare transfer.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <string>

#include "services/remote/remote_client/remote_client.h"
#include "tests/support/fake_shared_service.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace {

namespace rc = zq::services::remote_client;
namespace auth = zq::services::auth;

constexpr int kRemoteClientBenchCalls = 1000;

struct RemoteClientBenchService {
  zq::test::FakeSharedService fake;
  zq::test::TempDir dir;
  std::string token = fake.issue_access_token(std::chrono::hours(1));
  std::string issue;
  RemoteClientBenchService() {
    const auto org = fake.add_organization("Acme", "acme");
    const auto project = fake.add_project(org, "App");
    issue = fake.add_issue(project, fake.add_status(project, "Todo"), "An issue");
  }
};

std::size_t remote_client_bench_sink(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_RemoteClientGetIssue(benchmark::State& state) {
  RemoteClientBenchService service;
  auth::AuthContext context(std::make_shared<auth::OAuthCredentials>(service.dir / "credentials.json"),
                            std::make_shared<auth::ProfileCache>());
  auto credentials = auth::Credentials::from_tokens(service.token, service.fake.refresh_token());
  if (!credentials || !context.save_credentials(*credentials)) {
    state.SkipWithError("cannot sign in");
    return;
  }
  auto client = *rc::create_remote_client(service.fake.base_url(), context);
  const auto id = *zq::utils::Uuid::parse(service.issue);
  for (auto _ : state) {
    auto ok = zq::utils::block_on([](std::shared_ptr<rc::RemoteClient> c, zq::utils::Uuid issue) -> boost::asio::awaitable<bool> {
      for (int i = 0; i < kRemoteClientBenchCalls; ++i) {
        auto getting = c->get_issue(issue);
        auto got = co_await std::move(getting);
        if (!got) co_return false;
      }
      co_return true;
    }(client, id));
    if (!ok) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRemoteClientBenchCalls);
}
BENCHMARK(BM_RemoteClientGetIssue)->Unit(benchmark::kMillisecond);

void BM_ReusedCurlHandleGetIssue(benchmark::State& state) {
  RemoteClientBenchService service;
  const std::string url = service.fake.base_url() + "/v1/issues/" + service.issue;
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "X-Client-Version: 0.9.0");
  headers = curl_slist_append(headers, "X-Client-Type: local-backend");
  headers = curl_slist_append(headers, ("Authorization: Bearer " + service.token).c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "remote-client/0.9.0");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, remote_client_bench_sink);
  for (auto _ : state) {
    for (int i = 0; i < kRemoteClientBenchCalls; ++i) {
      if (curl_easy_perform(h) != CURLE_OK) {
        state.SkipWithError("a transfer failed");
        break;
      }
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  state.SetItemsProcessed(state.iterations() * kRemoteClientBenchCalls);
}
BENCHMARK(BM_ReusedCurlHandleGetIssue)->Unit(benchmark::kMillisecond);

}  // namespace
