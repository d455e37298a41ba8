// AiLogWriter: queues records for the AI interaction log, which a background
// flush writes to the database in batches. Callers (the attempt start, the
// conversation side effects, the run's end) never wait for the write and never
// see a failure. A deployment has one `BufferedAiLogWriter`; `NoAiLogWriter`,
// which drops every record, is the default of hooks built without one.
// Implementations are thread-safe.
#pragma once

#include "db/models/ai_interaction_log.h"

namespace zq::services::ai_log_writer {

using db::models::CreateAiInteractionLog;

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
