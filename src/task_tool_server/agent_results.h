// The result records the assistant tools build themselves, written as
// two-space-indented JSON by `LocalApiClient::success`: members in
// declaration order, absent values as null, confidences always as floating
// point. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/record.h"
#include "utils/json/value.h"

namespace zq::task_tool_server {

struct AskUserResult {
  bool success = true;
  std::string approval_id;
  bool a2ui = true;
  utils::json::Value messages;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(AskUserResult, (), (success, approval_id, a2ui, messages, message))

struct RequestApprovalResult {
  std::string approval_id;
  std::string status;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(RequestApprovalResult, (), (approval_id, status, message))

struct CheckApprovalResult {
  std::string approval_id;
  std::string status;
  std::optional<std::string> edited_content;
};
BOOST_DESCRIBE_STRUCT(CheckApprovalResult, (), (approval_id, status, edited_content))

struct GetEditedContentResult {
  std::string approval_id;
  bool has_edits = false;
  std::optional<std::string> edited_content;
  std::optional<std::string> original_content;
};
BOOST_DESCRIBE_STRUCT(GetEditedContentResult, (), (approval_id, has_edits, edited_content, original_content))

struct UpsertSkillResult {
  bool success = true;
  std::string skill_id;
  bool a2ui = true;
  utils::json::Value messages;
};
BOOST_DESCRIBE_STRUCT(UpsertSkillResult, (), (success, skill_id, a2ui, messages))

struct ReloadSkillsResult {
  bool success = true;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(ReloadSkillsResult, (), (success, message))

// One assistant memory as the tools show it: a reduced memory record.
struct MemoryItem {
  std::string id;
  std::string memory_type;
  std::string key;
  std::string value;
  double confidence = 1.0;
  std::string entities;
};
BOOST_DESCRIBE_STRUCT(MemoryItem, (), (id, memory_type, key, value, confidence, entities))

struct MemoryResult {
  bool success = true;
  std::optional<std::uint64_t> count;
  std::optional<std::vector<MemoryItem>> memories;
  std::optional<MemoryItem> memory;
};
BOOST_DESCRIBE_STRUCT(MemoryResult, (), (success, count, memories, memory))

struct MemoryDeleteResult {
  bool success = true;
  std::uint64_t deleted = 0;
};
BOOST_DESCRIBE_STRUCT(MemoryDeleteResult, (), (success, deleted))

// The member of a reply record when it holds a JSON string; anything else
// (missing, null, a number, an object, a record that is no object) is none.
std::optional<std::string> text_member(const utils::json::Value& record, std::string_view key);

}  // namespace zq::task_tool_server
