/*
 * Checks both halves of the stored output: turning rows of text into messages, and writing and
 * reading those rows in a database. The parse tests build records in memory and call parse_logs
 * alone. The store tests append lines for one process, read them back whole or in pages, and take
 * the whole read as the order the pages must match.
 */
#include "db/models/execution_process_logs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/models/model_test_support.h"

namespace zq::db::models {
namespace {

using utils::LogMsg;
using utils::Uuid;

// The parse tests look only at the text, so the id is random and the size and time stay at zero,
// even where the text is not empty.
ExecutionProcessLogs record(std::string logs) { return {Uuid::new_v4(), std::move(logs), 0, {}}; }

// Compares messages through their JSON text, which makes a failed expectation readable.
std::vector<std::string> texts(const std::vector<LogMsg>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(m.to_json());
  return out;
}

TEST(ExecutionProcessLogsParse, SplitsLinesAndSkipsBlankOnes) {
  const std::vector<ExecutionProcessLogs> records = {
      record("{\"Stdout\":\"a\"}\n"),
      record("\n"),
      record("   "),
      record("{\"Stderr\":\"b\"}\r\n\"Ready\"\n  \n{\"SessionId\":\"s1\"}"),  // CRLF, blank line, no final LF
      record(" {\"MessageId\":\"m1\"} \n"),
      record("{\"JsonPatch\":[{\"op\":\"add\",\"path\":\"/entries/0\",\"value\":1}]}\n\"Finished\"\n"),
  };
  auto msgs = ExecutionProcessLogs::parse_logs(records);
  ASSERT_TRUE(msgs) << msgs.error();
  EXPECT_EQ(texts(*msgs), (std::vector<std::string>{R"({"Stdout":"a"})", R"({"Stderr":"b"})", R"("Ready")",
                                                    R"({"SessionId":"s1"})", R"({"MessageId":"m1"})",
                                                    R"({"JsonPatch":[{"op":"add","path":"/entries/0","value":1}]})",
                                                    R"("Finished")"}));
  EXPECT_TRUE(ExecutionProcessLogs::parse_logs({})->empty());
}

// The bad line comes after 50 good ones, so a parser that returned what it had read so far would
// be caught here.
TEST(ExecutionProcessLogsParse, OneBadLineFailsTheWholeParse) {
  std::vector<ExecutionProcessLogs> records;
  for (int i = 0; i < 50; ++i) records.push_back(record("{\"Stdout\":\"ok\"}\n"));
  // Three ways to fail: a valid message with text after it, valid JSON that is no known message,
  // and text that is not JSON.
  for (const char* bad : {"{\"Stdout\":\"x\"} trailing\n", "{\"Unknown\":1}\n", "not json\n"}) {
    auto with_bad = records;
    with_bad.push_back(record(bad));
    EXPECT_FALSE(ExecutionProcessLogs::parse_logs(with_bad)) << bad;
  }
}

class ExecutionProcessLogsStore : public testing::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    process_ = process(session(workspace(task(project()))), {});
  }
  Uuid process_;
};

TEST_F(ExecutionProcessLogsStore, AppendsAndReplaysInOrder) {
  EXPECT_TRUE(ExecutionProcessLogs::find_by_execution_id(pool(), process_)->empty());
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back(LogMsg::stdout_text("line " + std::to_string(i)).to_json() + "\n");
  lines.push_back(LogMsg::stderr_text("h\xc3\xa9llo \xe2\x9c\x93").to_json() + "\n");
  for (const auto& line : lines) ASSERT_TRUE(ExecutionProcessLogs::append_log_line(pool(), process_, line));

  auto rows = ExecutionProcessLogs::find_by_execution_id(pool(), process_);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ((*rows)[i].logs, lines[i]);
    EXPECT_EQ((*rows)[i].byte_size, static_cast<std::int64_t>(lines[i].size()));
  }
  // The é takes two bytes and the check mark three, so 21 characters make 21 + 1 + 2 = 24 bytes.
  EXPECT_EQ(rows->back().byte_size, 24);  // bytes; the line has 21 characters
  EXPECT_EQ(one<std::int64_t>("SELECT length(inserted_at) FROM execution_process_logs LIMIT 1"), 23);

  auto msgs = ExecutionProcessLogs::parse_logs(*rows);
  ASSERT_TRUE(msgs);
  ASSERT_EQ(msgs->size(), lines.size());
  EXPECT_EQ((*msgs)[199].as<LogMsg::Stdout>()->text, "line 199");

  // No process has this id, so the foreign key refuses the row.
  auto orphan = ExecutionProcessLogs::append_log_line(pool(), Uuid::new_v4(), "\"Ready\"\n");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_foreign_key_violation());
}

TEST_F(ExecutionProcessLogsStore, PagesReadTheRowsInTheSameOrder) {
  // Appended in a burst, so that many rows share their millisecond.
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(ExecutionProcessLogs::append_log_line(pool(), process_, "line " + std::to_string(i) + "\n"));
  // A second process with its own row shows that pages do not pick up other runs.
  const auto other = process(session(workspace(task(project()))), {});
  ASSERT_TRUE(ExecutionProcessLogs::append_log_line(pool(), other, "another run\n"));
  const auto all = ExecutionProcessLogs::find_by_execution_id(pool(), process_);
  ASSERT_TRUE(all);
  // For 50 rows: one per page, a last page of one row (7 * 7 + 1), one exactly full page, and a
  // limit above the total.
  for (std::size_t limit : {1u, 7u, 50u, 64u}) {
    std::vector<ExecutionProcessLogs> paged;
    std::optional<std::int64_t> after;
    for (;;) {
      auto page = ExecutionProcessLogs::find_page_by_execution_id(pool(), process_, after, limit);
      ASSERT_TRUE(page) << page.error().message();
      ASSERT_LE(page->rows.size(), limit);
      if (page->rows.empty()) break;
      paged.insert(paged.end(), page->rows.begin(), page->rows.end());
      // Reached only with a non-empty page. An empty value here would start again at the first row
      // and the loop would not end.
      after = page->last;
    }
    EXPECT_EQ(paged, *all) << "pages of " << limit;
  }
  auto none = ExecutionProcessLogs::find_page_by_execution_id(pool(), Uuid::new_v4(), std::nullopt, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rows.empty());
  EXPECT_FALSE(none->last);
}

}  // namespace
}  // namespace zq::db::models
