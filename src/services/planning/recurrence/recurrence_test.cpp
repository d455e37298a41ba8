/*
 * Tests how a recurring task gets its next occurrence, against a migrated database and a clock
 * that each test sets. A source task is inserted, then either taken through a status change by
 * change(), which covers the trigger as well as the creation, or handed straight to
 * create_next_recurrence_task(), whose result tells "no child" from an error. Children made
 * through change() are found again by children(), since the coroutine returns nothing. Captured
 * log lines show which path was taken where the stored rows alone cannot.
 */
#include "services/planning/recurrence/recurrence.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "db/query.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

namespace zq::services::recurrence::occurrence_test {
namespace {

using db::models::CreateTask;
using db::models::Task;
using db::models::TaskStatus;

// A malformed literal fails the test, yet a default Timestamp is returned so that the run goes on
// to report its other checks.
utils::Timestamp ts(const std::string& text) {
  auto t = utils::parse_timestamp(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(utils::Timestamp{});
}

// The text is parsed once, when the clock is built, so every read of that clock gives the same
// instant.
Clock fixed(const std::string& now) {
  return [t = ts(now)] { return t; };
}

class RecurrenceTest : public test::MigratedDbTest {
 protected:
  // The base class goes first: the project is added to the database it prepares.
  void SetUp() override {
    MigratedDbTest::SetUp();
    project_ = add_project();
  }

  Task source(const std::string& rule, std::optional<std::string> planned_date,
              std::optional<std::string> planned_time, TaskStatus status = TaskStatus::todo) {
    CreateTask data;
    data.project_id = project_;
    data.title = "water the plants";
    data.status = status;
    data.planned_date = std::move(planned_date);
    data.recurrence_rule = rule;
    if (planned_time) data.planned_time = ts(*planned_time);
    auto created = Task::create(pool(), data, utils::Uuid::new_v4());
    EXPECT_TRUE(created) << created.error().message();
    return *created;
  }

  // Reads the whole project and keeps the tasks whose source id is that of `of`. A test may hold
  // several series in its one project, so the filter keeps them apart; a task without a source
  // never matches. A failed query is reported and then looks like no children.
  std::vector<Task> children(const Task& of) {
    std::vector<Task> found;
    auto all = Task::find_by_project_id(pool(), project_);
    EXPECT_TRUE(all);
    for (auto& t : all.value_or(std::vector<Task>{}))
      if (t.recurrence_source_task_id == of.id.to_string()) found.push_back(t);
    return found;
  }

  // Hands the two statuses over as arguments and leaves the stored row as it is, so a test can try
  // a pair of statuses that differs from the one the task was created with. Blocks until the
  // coroutine ends, so children() can be called right after.
  void change(const Task& task, TaskStatus from, TaskStatus to, const std::string& now) {
    TaskRecurrence recurrence(fixed(now));
    utils::block_on(recurrence.maybe_create_next_occurrence(pool(), task, from, to));
  }

  utils::Uuid project_;
};

// Gives an absent time a visible text, so that one string comparison covers both "no time" and a
// wrong time.
std::string time_text(const std::optional<utils::Timestamp>& t) { return t ? utils::format_rfc3339(*t) : "-"; }

TEST_F(RecurrenceTest, PlannedSeriesMovesOnWhenTheTaskLeavesTodo) {
  // The source comes from an outside work item: its series still repeats.
  const std::string rule = R"({ "type" : "daily", "note": 1 })";
  CreateTask data;
  data.project_id = project_;
  data.title = "report";
  data.description = "weekly numbers";
  data.external_item_id = "item-7";
  data.external_source = "tracker";
  data.planned_date = "2025-03-10";
  data.planned_time = ts("2025-03-10T09:00:00Z");
  data.recurrence_rule = rule;
  data.assistant_id = "helper";
  data.schedule_executor_profile = R"({"executor":"CLAUDE_CODE"})";
  data.schedule_repos_json = R"([{"repo_id":"r","target_branch":"main"}])";
  data.schedule_status = "failed";
  // The assistant row goes in before the task whose assistant_id names it.
  ASSERT_TRUE(db::execute(pool(), "INSERT INTO ai_assistants (id, name) VALUES ('helper', 'h')"));
  auto created = Task::create(pool(), data, utils::Uuid::new_v4());
  ASSERT_TRUE(created) << created.error().message();
  const Task task = *created;
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET schedule_error = 'boom' WHERE id = ?", task.id));

  test::LogCapture log;
  change(task, TaskStatus::todo, TaskStatus::inprogress, "2025-03-10T08:00:00Z");
  auto made = children(task);
  ASSERT_EQ(made.size(), 1u) << log.text();
  const Task& child = made[0];
  EXPECT_EQ(child.status, TaskStatus::todo);
  EXPECT_EQ(child.planned_date, "2025-03-11");
  EXPECT_EQ(time_text(child.planned_time), "2025-03-11T09:00:00Z");
  // The odd spacing and the extra `note` key would be at risk if the rule were parsed and written
  // out again, so equality shows that the text itself is carried over.
  EXPECT_EQ(child.recurrence_rule, rule) << "copied byte for byte";
  EXPECT_EQ(child.title, "report");
  EXPECT_EQ(child.description, "weekly numbers");
  EXPECT_EQ(child.external_item_id, std::nullopt) << "the work item stays with its own task";
  EXPECT_EQ(child.external_source, std::nullopt);
  EXPECT_EQ(child.assistant_id, "helper");
  EXPECT_EQ(child.schedule_executor_profile, data.schedule_executor_profile);
  EXPECT_EQ(child.schedule_repos_json, data.schedule_repos_json);
  // The source was created as "failed"; the child has not run yet and starts over.
  EXPECT_EQ(child.schedule_status, "pending");
  EXPECT_EQ(child.schedule_error, std::nullopt);
  EXPECT_EQ(child.parent_workspace_id, std::nullopt);
  EXPECT_EQ(log.count("Created recurring task " + child.id.to_string() + " (next: 2025-03-11) from task " +
                      task.id.to_string()),
            1);

  // Finishing starts an occurrence too, so the same source reaches creation a second time. The log
  // line below proves that it got as far as finding the existing child and was not merely ignored.
  change(task, TaskStatus::inprogress, TaskStatus::done, "2025-03-10T10:00:00Z");
  EXPECT_EQ(children(task).size(), 1u);
  EXPECT_EQ(log.count("Skipping recurrence creation for task " + task.id.to_string() + " \u2014 child already exists"),
            1);
}

// A scheduled series planned by date alone: each child is due at its day's
// start, never an immediate task that would start the next one at once.
TEST_F(RecurrenceTest, AScheduledChildPlannedByDateAloneIsDueAtItsDaysStart) {
  // Both rounds use the same rule and date and differ only in the executor profile, which decides
  // whether the child gets a time.
  for (const bool scheduled : {true, false}) {
    Task task = source(R"({"type":"daily"})", "2025-03-10", std::nullopt);
    if (scheduled) {
      ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET schedule_executor_profile = ? WHERE id = ?",
                              std::string(R"({"executor":"CLAUDE_CODE"})"), task.id));
      // Loaded again because the copy in hand lacks the profile just written. The first star opens
      // the query's result, the second the optional task in it.
      task = **Task::find_by_id(pool(), task.id);
    }
    auto made = create_next_recurrence_task(pool(), task, fixed("2025-03-10T08:00:00Z"));
    ASSERT_TRUE(made && *made);
    EXPECT_EQ((*made)->planned_date, "2025-03-11");
    EXPECT_EQ(time_text((*made)->planned_time), scheduled ? "2025-03-11T00:00:00Z" : "-");
  }
}

// The rule counts two days from the finish on 10 March, so the child falls on 12 March whatever
// the plan said. Starting the work must create nothing, as there is no finish to count from.
TEST_F(RecurrenceTest, CompletionSeriesMovesOnOnlyWhenFinished) {
  const std::string rule = R"({"type":"custom","basedOn":"completed","interval":2,"unit":"day","endType":"never"})";
  // One plan lies before the day of finishing and one after it; the same child date for both shows
  // that the planned date is not the base.
  for (const auto& [date, time] : {std::pair{"2025-03-01", "2025-03-01T08:00:00Z"},
                                   std::pair{"2025-03-20", "2025-03-20T08:00:00Z"}}) {
    const auto task = source(rule, date, time);
    change(task, TaskStatus::todo, TaskStatus::inprogress, "2025-03-10T12:00:00Z");
    EXPECT_TRUE(children(task).empty()) << date;
    change(task, TaskStatus::inprogress, TaskStatus::done, "2025-03-10T12:00:00Z");
    auto made = children(task);
    ASSERT_EQ(made.size(), 1u) << date;
    EXPECT_EQ(made[0].planned_date, "2025-03-12");
    // From 1 March the time moves 11 days forward, from 20 March 8 days back; 08:00 stays in both.
    EXPECT_EQ(time_text(made[0].planned_time), "2025-03-12T08:00:00Z") << "the time moves by whole days";
    EXPECT_EQ(made[0].schedule_status, std::nullopt) << "no profile: NULL, not the column default";
  }
  const auto cancelled = source(rule, std::nullopt, std::nullopt);
  change(cancelled, TaskStatus::todo, TaskStatus::cancelled, "2025-03-10T23:59:00Z");
  ASSERT_EQ(children(cancelled).size(), 1u);
  EXPECT_EQ(children(cancelled)[0].planned_date, "2025-03-12") << "counted from today in UTC";
}

TEST_F(RecurrenceTest, OnlyLeavingTodoOrFinishingTriggers) {
  struct Case {
    TaskStatus from, to;
    bool creates;
  };
  using enum TaskStatus;
  for (const auto& [from, to, creates] : {Case{done, todo, false}, Case{todo, todo, false},
                                          Case{done, cancelled, false}, Case{inprogress, todo, false},
                                          Case{inreview, inprogress, false}, Case{inreview, cancelled, true},
                                          Case{todo, done, true}, Case{todo, inreview, true}}) {
    // Each row gets a new source, since a child left by an earlier row would block creation and
    // hide a wrong trigger.
    const auto task = source(R"({"type":"weekly"})", "2025-03-10", std::nullopt);
    change(task, from, to, "2025-03-10T08:00:00Z");
    EXPECT_EQ(children(task).size(), creates ? 1u : 0u)
        << static_cast<int>(from) << " -> " << static_cast<int>(to);
  }
  const auto plain = source("", std::nullopt, std::nullopt);
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET recurrence_rule = NULL WHERE id = ?", plain.id));
  change(*Task::find_by_id(pool(), plain.id).value(), todo, done, "2025-03-10T08:00:00Z");
  EXPECT_TRUE(children(plain).empty());
}

// The dates a child gets, from the source's plan and the clock. The clock is
// set on the source's own day, before its planned time, except where the
// source was missed: then the child is the first occurrence not yet due.
TEST_F(RecurrenceTest, ChildIsDatedByTheRuleAndNeverDue) {
  // Rows give the source's plan, the clock and the expected child. Creation is called directly,
  // without a status change, because only the dating is under test.
  struct Case {
    std::string name, rule;
    std::optional<std::string> date, time;
    std::string now, child_date, child_time;  // "none": no child; "-": no planned time
  };
  const std::optional<std::string> none;
  // The end date itself still belongs to the series: a daily step from 10 March lands on the 11th,
  // which this rule allows and the next one, ending on the 10th, refuses.
  const std::string ending_11 = R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day","endType":"date",)"
                                R"("endDate":"2025-03-11"})";
  const std::string ending_10 = R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day","endType":"date",)"
                                R"("endDate":"2025-03-10"})";
  // From 28 February the first step, 1 March, is within the end date, but the first date not yet
  // missed on 10 March is past it, so there is no child.
  const std::string ending_05 = R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day","endType":"date",)"
                                R"("endDate":"2025-03-05"})";
  // In the quarter-hour row, 13:07 lies between two steps, so the child is due at 13:15. Ten days
  // late without a time, today still counts as not due; with 09:00 at 15:00 today's has passed and
  // the child moves to the 11th. When the time lies a day before its date, the time decides: at
  // 22:30 on 12 March the next 23:00 is that evening, so the date becomes the 13th.
  for (const auto& c : {
           Case{"the time keeps its distance", R"({"type":"daily"})", "2025-03-10", "2025-03-09T23:00:00Z",
                "2025-03-09T12:00:00Z", "2025-03-11", "2025-03-10T23:00:00Z"},
           Case{"a time without a date keeps its time", R"({"type":"weekly"})", none, "2025-03-10T09:00:00Z",
                "2025-03-10T08:00:00Z", "2025-03-17", "2025-03-17T09:00:00Z"},
           Case{"an unreadable date counts from today", R"({"type":"daily"})", "10/03/2025", none,
                "2025-03-10T08:00:00Z", "2025-03-11", "-"},
           Case{"hourly across midnight", R"({"type":"hourly"})", none, "2025-03-10T23:30:00Z",
                "2025-03-10T20:00:00Z", "2025-03-11", "2025-03-11T00:30:00Z"},
           Case{"every 15 minutes from now", R"({"type":"every15min"})", none, none, "2025-03-10T23:50:00Z",
                "2025-03-11", "2025-03-11T00:05:00Z"},
           Case{"hourly without a planned time", R"({"type":"hourly"})", "2025-03-01", none,
                "2025-03-10T10:20:30Z", "2025-03-10", "2025-03-10T11:20:30Z"},
           Case{"end date equal", ending_11, "2025-03-10", none, "2025-03-10T08:00:00Z", "2025-03-11", "-"},
           Case{"end date before", ending_10, "2025-03-10", none, "2025-03-10T08:00:00Z", "none", "-"},
           Case{"unreadable rule", R"({"type":"Daily"})", "2025-03-10", none, "2025-03-10T08:00:00Z", "none", "-"},
           // Missed occurrences are stepped over, never created one by one.
           Case{"a week-old quarter-hour series", R"({"type":"every15min"})", "2025-03-03", "2025-03-03T10:00:00Z",
                "2025-03-10T13:07:00Z", "2025-03-10", "2025-03-10T13:15:00Z"},
           Case{"ten days late, no time", R"({"type":"daily"})", "2025-02-28", none, "2025-03-10T15:00:00Z",
                "2025-03-10", "-"},
           Case{"ten days late, 09:00 at 15:00", R"({"type":"daily"})", "2025-02-28", "2025-02-28T09:00:00Z",
                "2025-03-10T15:00:00Z", "2025-03-11", "2025-03-11T09:00:00Z"},
           Case{"late, the time a day before its date", R"({"type":"daily"})", "2025-03-01",
                "2025-02-28T23:00:00Z", "2025-03-12T22:30:00Z", "2025-03-13", "2025-03-12T23:00:00Z"},
           Case{"a date centuries from its time", R"({"type":"daily"})", "9999-12-30", "2025-03-10T09:00:00Z",
                "2025-03-10T08:00:00Z", "none", "-"},
           Case{"the end among the missed steps", ending_05, "2025-02-28", none, "2025-03-10T15:00:00Z", "none", "-"},
       }) {
    const auto task = source(c.rule, c.date, c.time);
    auto made = create_next_recurrence_task(pool(), task, fixed(c.now));
    // Even an unreadable rule or an ended series must come back as a result without a task, not as
    // an error.
    ASSERT_TRUE(made) << c.name;
    if (c.child_date == "none") {
      EXPECT_FALSE(*made) << c.name;
      continue;
    }
    ASSERT_TRUE(*made) << c.name;
    EXPECT_EQ((*made)->planned_date, c.child_date) << c.name;
    EXPECT_EQ(time_text((*made)->planned_time), c.child_time) << c.name;
  }
}

// The clock is read after the children are counted: holding both callers
// there makes them both find none and race to insert.
TEST_F(RecurrenceTest, ConcurrentCallersCreateOneChild) {
  // Both calls must succeed although only one can insert: losing the race is a normal outcome for
  // the caller.
  const auto task = source(R"({"type":"daily"})", "2025-03-10", std::nullopt);
  // Opens only when two clock reads are waiting. A caller that returned before reading the clock
  // would leave the other one, and the test, waiting for good.
  std::barrier both(2);
  const Clock clock = [&] {
    both.arrive_and_wait();
    return ts("2025-03-10T08:00:00Z");
  };
  test::LogCapture log;
  {
    // Both threads are joined at the end of this block, so the checks below see the finished
    // outcome.
    std::jthread first([&] { EXPECT_TRUE(create_next_recurrence_task(pool(), task, clock)); });
    std::jthread second([&] { EXPECT_TRUE(create_next_recurrence_task(pool(), task, clock)); });
  }
  EXPECT_EQ(children(task).size(), 1u);
  EXPECT_EQ(log.count("Recurrence child for task " + task.id.to_string() + " already exists (concurrent creation)"),
            1);
  // The losing insert has its own message and must not be logged as a failure as well.
  EXPECT_EQ(log.count("Failed to create recurring task"), 0);
}

}  // namespace
}  // namespace zq::services::recurrence::occurrence_test
