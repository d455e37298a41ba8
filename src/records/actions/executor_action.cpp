/*
 * Copies, destroys, extends, compares and converts to and from JSON a singly linked chain of
 * actions. Copying and the JSON codec recurse from a link to its successor, while destruction,
 * appending and comparison walk the chain in a loop.
 */
#include "records/actions/executor_action.h"

namespace zq::executors {

ExecutorAction::ExecutorAction(const ExecutorAction& other)
    : typ(other.typ), next_action(other.next_action ? std::make_unique<ExecutorAction>(*other.next_action) : nullptr) {}

// The temporary is built in full before the move assignment, so a copy that throws leaves this
// chain intact, and assigning from a link of its own chain works.
ExecutorAction& ExecutorAction::operator=(const ExecutorAction& other) {
  if (this != &other) *this = ExecutorAction(other);
  return *this;
}

// Unlinked one by one, so that a long chain does not unwind recursively.
ExecutorAction::~ExecutorAction() {
  for (auto next = std::move(next_action); next;) next = std::move(next->next_action);
}

ExecutorAction ExecutorAction::append_action(ExecutorAction self, ExecutorAction action) {
  ExecutorAction* last = &self;
  while (last->next_action) last = last->next_action.get();
  last->next_action = std::make_unique<ExecutorAction>(std::move(action));
  return self;
}

// Both walks must end together: A, B against A leaves one pointer set and gives false.
bool ExecutorAction::operator==(const ExecutorAction& other) const {
  const ExecutorAction *a = this, *b = &other;
  for (; a && b; a = a->next_action.get(), b = b->next_action.get()) {
    if (!(a->typ == b->typ)) return false;
  }
  return !a && !b;
}

}  // namespace zq::executors

namespace zq::utils::json {

void Codec<executors::ExecutorAction>::write(Writer& w, const executors::ExecutorAction& v) {
  w.begin_object();
  w.key("typ");
  json::write(w, v.typ);
  w.key("next_action");
  if (v.next_action)
    write(w, *v.next_action);
  else
    w.null();
  w.end_object();
}

executors::ExecutorAction Codec<executors::ExecutorAction>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::object) ctx.invalid_type(n, "struct ExecutorAction");
  const Node *typ = nullptr, *next = nullptr;
  // Unknown keys are skipped; a set slot reveals a repeated key, even one holding null.
  for (const auto& [key, value] : n.members) {
    const Node** slot = key == "typ" ? &typ : key == "next_action" ? &next : nullptr;
    if (!slot) continue;
    if (*slot) ctx.fail("duplicate field `" + key + "`");
    *slot = &value;
  }
  if (!typ) ctx.fail("missing field `typ`");
  // The pushed key prefixes nested errors, giving paths such as `next_action.typ.type`.
  ctx.push_key("typ");
  executors::ExecutorAction out(json::read<executors::ExecutorActionType>(*typ, ctx));
  ctx.pop();
  if (next && next->kind != Node::Kind::null) {
    ctx.push_key("next_action");
    out.next_action = std::make_unique<executors::ExecutorAction>(read(*next, ctx));
    ctx.pop();
  }
  return out;
}

}  // namespace zq::utils::json
