// For the assistant record tests only: the migrated test database with
// helpers that make an assistant and a memory. One fixture per test; not
// thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_memory.h"
#include "db/models/model_test_support.h"

namespace zq::db::models::testing {

class AiAgentModelTest : public ModelTest {
 protected:
  std::string assistant(const std::string& name = "a") {
    auto made = AiAssistant::create(pool(), CreateAiAssistant{.name = name});
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->id : std::string();
  }
  AiAssistantMemory memory(const std::string& assistant_id, const std::string& key, const std::string& value,
                           double confidence = 1.0) {
    auto made = AiAssistantMemory::create(pool(), assistant_id,
                                          CreateMemory{.key = key, .value = value, .confidence = confidence});
    EXPECT_TRUE(made) << made.error().message();
    return made.value_or(AiAssistantMemory{});
  }
  // Rows of the full-text index: one per indexed memory.
  std::int64_t indexed() { return one<std::int64_t>("SELECT count(*) FROM ai_assistant_memories_fts_docsize"); }
};

}  // namespace zq::db::models::testing
