// AiLogWriter: queues records for the AI interaction log, which a background
// flush writes to the database in batches. Callers (the attempt start, the
// conversation side effects) never wait for the write and never see a
// failure. Until the interaction log exists `NoAiLogWriter` stands in and
// drops every record. Implementations are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zq::services::ai_log_writer {

// One row of the interaction log, fields in column order.
struct CreateAiInteractionLog {
  std::optional<std::string> session_id;
  std::optional<std::string> execution_process_id;
  std::optional<std::string> task_id;
  std::optional<std::string> project_id;
  std::optional<std::string> assistant_id;
  std::string event_category;
  std::string event_type;
  std::optional<std::string> event_subtype;
  std::optional<std::string> direction;
  std::optional<std::string> status;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> input_data;
  std::optional<std::string> output_data;
  std::optional<std::string> metadata;  // JSON text
  std::optional<std::string> error_message;
  std::optional<std::string> trace_id;
  std::optional<std::string> parent_event_id;

  bool operator==(const CreateAiInteractionLog&) const = default;
};

class AiLogWriter {
 public:
  virtual ~AiLogWriter() = default;
  // Returns at once; a full buffer drops the record.
  virtual void enqueue(CreateAiInteractionLog record) = 0;
  // Has the queued records written now.
  virtual void flush_now() = 0;
};

class NoAiLogWriter final : public AiLogWriter {
 public:
  void enqueue(CreateAiInteractionLog) override {}
  void flush_now() override {}
};

}  // namespace zq::services::ai_log_writer
