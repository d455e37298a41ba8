// HookEmitter: hands a named hook event with its context to the skill
// system, which buffers and delivers it in the background. Callers (the
// attempt start, the conversation side effects, the run's end) never wait
// for delivery and never see a failure. A deployment has one
// `LocalApiHookEmitter`; `NoHookEmitter`, which drops every event, is the
// default of hooks built without one. Implementations are thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace zq::services::hook_emitter {

class HookEmitter {
 public:
  virtual ~HookEmitter() = default;
  // `event` and `context` are JSON objects; returns at once.
  virtual void emit(std::string_view hook_name, const nlohmann::ordered_json& event,
                    const nlohmann::ordered_json& context) = 0;
  // Starts delivering what is queued now; does not wait for it.
  virtual void flush_sync() = 0;
};

class NoHookEmitter final : public HookEmitter {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&, const nlohmann::ordered_json&) override {}
  void flush_sync() override {}
};

}  // namespace zq::services::hook_emitter
