/*
 * Checks the approval queries against the database pool of the shared AiAgentModelTest fixture. A
 * request is created, appears among the pending ones, is answered through `respond` and cannot be
 * answered again. The tests keep three results of `respond` apart: an error, an empty optional
 * when nothing was changed, and the updated row. The last test lets two threads answer the same
 * request at once.
 */
#include "db/models/ai_approval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/models/ai_agent_model_test_support.h"
#include "tests/support/json_body.h"

namespace zq::db::models::testing {
namespace {

using test::json_body;

class AiApprovalTest : public AiAgentModelTest {
 protected:
  AiApproval request(const std::string& assistant_id, const std::string& summary = "s") {
    auto made = AiApproval::create(pool(), CreateApproval{.assistant_id = assistant_id,
                                                          .action_type = "user_question",
                                                          .action_summary = summary});
    // EXPECT_TRUE does not stop the test, so after a failed insert the caller carries on with a
    // default record. The message is built only on failure, the one case in which `made` holds an
    // error.
    EXPECT_TRUE(made) << made.error().message();
    return made.value_or(AiApproval{});
  }
  // A failed query gives the same empty vector as an empty list, so a comparison with expected
  // names also fails on an error.
  static std::vector<std::string> summaries(const std::expected<std::vector<AiApproval>, DbError>& list) {
    std::vector<std::string> out;
    if (list)
      for (const auto& a : *list) out.push_back(a.action_summary);
    return out;
  }
};

TEST_F(AiApprovalTest, ARequestIsPendingAndListedOldestFirstUntilAnswered) {
  const std::string a = assistant("a");
  const std::string b = assistant("b");
  const auto first = request(a, "first");
  EXPECT_EQ(first.status, "pending");
  EXPECT_FALSE(first.execution_id);
  EXPECT_FALSE(first.action_detail);
  EXPECT_FALSE(first.editable_content);
  EXPECT_FALSE(first.edited_content);
  EXPECT_FALSE(first.expires_at);
  EXPECT_FALSE(first.responded_at);
  EXPECT_EQ(first.created_at, first.updated_at);
  request(b, "second");
  request(a, "third");
  // The pending list spans assistants: "second" belongs to b, the other two to a.
  EXPECT_EQ(summaries(AiApproval::find_pending(pool())), (std::vector<std::string>{"first", "second", "third"}));

  auto approved = AiApproval::respond(pool(), first.id, json_body<AiApprovalResponse>(R"({"status":"approved","edited_content":"yes"})"));
  ASSERT_TRUE(approved && *approved);
  EXPECT_EQ((*approved)->status, "approved");
  EXPECT_EQ((*approved)->edited_content, "yes");
  EXPECT_TRUE((*approved)->responded_at);
  EXPECT_EQ(summaries(AiApproval::find_pending(pool())), (std::vector<std::string>{"second", "third"}));
  // The answered request stays in its assistant's list, which runs newest first, unlike the
  // pending one.
  EXPECT_EQ(summaries(AiApproval::find_by_assistant(pool(), a)), (std::vector<std::string>{"third", "first"}));

  // Answered once: a later answer finds nothing to change.
  auto again = AiApproval::respond(pool(), first.id, json_body<AiApprovalResponse>(R"({"status":"rejected"})"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  const auto stored = *AiApproval::find_by_id(pool(), first.id).value();
  EXPECT_EQ(stored.status, "approved");
  EXPECT_EQ(stored.edited_content, "yes");
  // An unknown id gives the same empty optional as an already answered request, not an error.
  EXPECT_FALSE(*AiApproval::respond(pool(), "no-such-request", AiApprovalResponse{.status = "approved"}));
}

TEST_F(AiApprovalTest, AnUnknownStatusFailsAndAnExpiryTimeChangesNothing) {
  const std::string a = assistant();
  auto past = AiApproval::create(pool(), CreateApproval{.assistant_id = a,
                                                        .action_type = "t",
                                                        .action_summary = "s",
                                                        .expires_at = "2000-01-01 00:00:00.000"});
  ASSERT_TRUE(past);
  // Here the outer result itself must be an error; the row read next shows that the refused status
  // left the request pending.
  EXPECT_FALSE(AiApproval::respond(pool(), past->id, AiApprovalResponse{.status = "maybe"}));
  EXPECT_EQ((*AiApproval::find_by_id(pool(), past->id))->status, "pending");
  EXPECT_EQ(AiApproval::find_pending(pool())->size(), 1u);

  // The expiry time lies in the past, yet the request was still listed as pending and still takes
  // an answer.
  auto answered = AiApproval::respond(pool(), past->id, AiApprovalResponse{.status = "approved"});
  ASSERT_TRUE(answered && *answered);
  EXPECT_FALSE((*answered)->edited_content);
  // An execution id that names no run makes the insert fail.
  EXPECT_FALSE(AiApproval::create(pool(), CreateApproval{.assistant_id = a, .execution_id = "no-such-run",
                                                         .action_type = "t", .action_summary = "s"}));
}

TEST_F(AiApprovalTest, OfTwoConcurrentAnswersExactlyOneWins) {
  const std::string a = assistant();
  // Each round uses a new request, because an answered one has no winner left to find; repeating
  // gives the threads more chances to overlap.
  for (int round = 0; round < 20; ++round) {
    const auto r = request(a);
    std::atomic<int> winners{0};
    auto answer = [&](const char* status) {
      auto done = AiApproval::respond(pool(), r.id, AiApprovalResponse{.status = status});
      // The losing thread must get a successful but empty result, so a database error fails the
      // test even if the other thread wins.
      EXPECT_TRUE(done) << done.error().message();
      if (done && *done) ++winners;
    };
    std::thread one_side(answer, "approved");
    std::thread other_side(answer, "rejected");
    // Both joins come before the count is read, and before `r` and `winners`, which the lambda
    // holds by reference, go out of scope.
    one_side.join();
    other_side.join();
    EXPECT_EQ(winners.load(), 1) << round;
  }
}

}  // namespace
}  // namespace zq::db::models::testing
