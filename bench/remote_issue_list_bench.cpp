// The remote issue list route's relay: the shared API's list of 1,000 issues
// read into records and written again, against a plain parse and dump of the
// same text into free-form JSON values.
#include "remote_records/issue.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using zq::remote_records::ListIssuesResponse;

// Issues as the shared API sends them: some optional keys set, some null,
// a little free-form metadata.
const std::string& issue_list_text() {
  static const std::string text = [] {
    std::string out = R"({"issues":[)";
    for (int i = 0; i < 1000; ++i) {
      if (i) out += ',';
      out += fmt::format(
          R"({{"id":"6c1a2f3e-0d4b-4e5f-8a9b-{0:012x}","project_id":"0f5e9c2a-7b3d-4c1e-9a8f-5d6c7b8a9e0f",)"
          R"("issue_number":{0},"simple_id":"ZQ-{0}","status_id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",)"
          R"("title":"Issue number {0} with a title of ordinary length","description":{1},"priority":{2},)"
          R"("start_date":null,"target_date":"2025-06-01T00:00:00Z","completed_at":null,"sort_order":{0}.5,)"
          R"("parent_issue_id":null,"parent_issue_sort_order":null,"extension_metadata":{{"labels":["a","b"],"n":{0}}},)"
          R"("creator_user_id":"9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b","created_at":"2025-03-01T08:00:00.123Z",)"
          R"("updated_at":"2025-03-02T09:30:00Z"}})",
          i, i % 3 ? R"("Some words about what the issue is for, and a second sentence.")" : "null",
          i % 4 ? R"("medium")" : "null");
    }
    return out + "]}";
  }();
  return text;
}

void set_counters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(issue_list_text().size()));
}

void BM_IssueListRelayedAsRecords(benchmark::State& state) {
  const auto& text = issue_list_text();
  for (auto _ : state) {
    auto read = zq::utils::json::from_json<ListIssuesResponse>(text);
    if (!read) {
      state.SkipWithError(read.error().to_string().c_str());
      break;
    }
    std::string out = zq::utils::json::to_json(*read);
    benchmark::DoNotOptimize(out);
  }
  set_counters(state);
}
BENCHMARK(BM_IssueListRelayedAsRecords)->Unit(benchmark::kMicrosecond);

void BM_IssueListPlainParseAndDump(benchmark::State& state) {
  const auto& text = issue_list_text();
  for (auto _ : state) {
    std::string out = nlohmann::ordered_json::parse(text).dump();
    benchmark::DoNotOptimize(out);
  }
  set_counters(state);
}
BENCHMARK(BM_IssueListPlainParseAndDump)->Unit(benchmark::kMicrosecond);

}  // namespace
