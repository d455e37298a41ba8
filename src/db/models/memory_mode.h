// The records of memory's mode: file or vector, the mode status the UI
// reads, the readiness checks of vector mode for one embedding provider and
// the body that switches the mode. The mode and the provider themselves are
// memory settings (memory.h). Plain values.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::db::models {

enum class MemoryModeKind { file, vector };
BOOST_DESCRIBE_ENUM(MemoryModeKind, file, vector)

struct MemoryModeStatus {
  MemoryModeKind mode = MemoryModeKind::file;
  std::string active_plugin_id;                     // "memory-lancedb" in vector mode, else "memory-core"
  std::optional<std::string> selected_provider_id;  // as stored, untrimmed
  bool text_ready = true;
  bool vector_ready = false;
  std::int64_t total_entries = 0;
  std::int64_t entries_with_embeddings = 0;
  std::int64_t total_chunks = 0;
  std::int64_t chunks_with_embeddings = 0;
  std::vector<std::string> readiness_failures;
};
BOOST_DESCRIBE_STRUCT(MemoryModeStatus, (), (mode, active_plugin_id, selected_provider_id, text_ready, vector_ready,
                                             total_entries, entries_with_embeddings, total_chunks,
                                             chunks_with_embeddings, readiness_failures))

struct MemoryVectorReadinessRequest {
  std::optional<std::string> provider_id;
};
BOOST_DESCRIBE_STRUCT(MemoryVectorReadinessRequest, (), (provider_id))

struct MemoryVectorReadinessCheck {
  std::string key;
  bool ok = false;
  std::string detail;
};
BOOST_DESCRIBE_STRUCT(MemoryVectorReadinessCheck, (), (key, ok, detail))

struct MemoryVectorReadinessResponse {
  bool ok = false;  // exactly when `failures` is empty
  std::optional<std::string> provider_id;  // the trimmed id checked
  std::vector<MemoryVectorReadinessCheck> checks;
  std::vector<std::string> failures;
};
BOOST_DESCRIBE_STRUCT(MemoryVectorReadinessResponse, (), (ok, provider_id, checks, failures))

struct UpdateMemoryModeBody {
  MemoryModeKind mode = MemoryModeKind::file;
  std::optional<std::string> provider_id;
};
BOOST_DESCRIBE_STRUCT(UpdateMemoryModeBody, (), (mode, provider_id))

}  // namespace zq::db::models
