/*
 * Checks the JSON that the workspace requests are written as, and the record that a relayed
 * workspace turns into. Requests are built in memory and only written, while Workspace goes
 * through a full read and write.
 */
#include <gtest/gtest.h>

#include "remote_records/relay_cases.h"
#include "remote_records/workspace.h"

namespace zq::remote_records {
namespace {

TEST(WorkspaceRecords, RequestsLeaveOutWhatTheyDoNotChange) {
  const auto id1 = *utils::Uuid::parse(test::kUuid1);
  const auto id2 = *utils::Uuid::parse(test::kUuid2);
  const auto id3 = *utils::Uuid::parse(test::kUuid3);
  // Left without its closing brace, so that each expected row can add its own fields and then
  // close the object.
  const std::string local = R"({"local_workspace_id":")" + std::string(test::kUuid1) + R"(")";

  // A default TriState stands for a key left out, which differs from null() and from a value.
  const utils::json::TriState<std::uint64_t> absent;
  const UpdateWorkspaceRequest unchanged{id1, {}, std::nullopt, absent, absent, absent};
  UpdateWorkspaceRequest archive = unchanged;
  archive.archived = true;
  UpdateWorkspaceRequest clear_name = unchanged;
  clear_name.name = utils::json::TriState<std::string>::null();
  // Zero, false and null must all be written: only a missing value drops the key.
  UpdateWorkspaceRequest counters{id1, std::string("n"), false, 0u, utils::json::TriState<std::uint64_t>::null(), 7u};
  const std::pair<std::string, std::string> written[] = {
      {utils::json::to_json(unchanged), local + "}"},
      {utils::json::to_json(archive), local + R"(,"archived":true})"},
      {utils::json::to_json(clear_name), local + R"(,"name":null})"},
      {utils::json::to_json(counters), local + R"(,"name":"n","archived":false,"files_changed":0,"lines_added":null,)"
                                               R"("lines_removed":7})"},
      {utils::json::to_json(CreateWorkspaceRequest{id2, id1, id3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
       R"({"project_id":")" + std::string(test::kUuid2) + R"(","local_workspace_id":")" + std::string(test::kUuid1) +
           R"(","issue_id":")" + std::string(test::kUuid3) + R"("})"},
      {utils::json::to_json(DeleteWorkspaceRequest{id1}), local + "}"},
  };
  for (const auto& [got, want] : written) EXPECT_EQ(got, want);

  const std::string workspace = R"({"id":")" + std::string(test::kUuid1) + R"(","project_id":")" +
                                std::string(test::kUuid2) + R"(","owner_user_id":")" + std::string(test::kUuid3) +
                                R"(","created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z")";
  // Workspace does not skip absent fields, so optionals missing from the input come back as null,
  // and archived moves from the end to its described place before files_changed.
  EXPECT_EQ(test::relay<Workspace>(workspace + R"(,"archived":false})"),
            test::with(workspace, R"(,"created_at")",
                       R"(,"issue_id":null,"local_workspace_id":null,"name":null,"archived":false,)"
                       R"("files_changed":null,"lines_added":null,"lines_removed":null,"created_at")") +
                "}");
  // The member's default of false does not make the key optional to the reader.
  EXPECT_EQ(test::relay<Workspace>(workspace + "}"), "error: missing field `archived`");
}

}  // namespace
}  // namespace zq::remote_records
