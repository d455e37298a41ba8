// The client end of one ACP run's connection: the peer's callbacks, which
// turn the agent's session updates into events, answer its permission
// requests (by themselves, or through the approval service, each on a task
// of its own so a pending approval never holds up later lines) and refuse
// every other request; the denial reasons the user gave wait in the feedback
// queue until the session loop takes them. Created by the session loop, held
// by the peer's reader and the permission tasks; all run on the run's strand.
// The feedback queue is guarded by its asynchronous lock; the "allow always"
// bookkeeping is the strand's; the rest is set once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "executors/agents/acp/event_queue.h"
#include "utils/async/async_mutex.h"
#include "utils/async/cancellation_token.h"
#include "utils/net/jsonrpc_peer.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::acp {

class AcpClient final : public utils::jsonrpc::Callbacks, public std::enable_shared_from_this<AcpClient> {
 public:
  // `approvals` null: permission requests are approved by the client itself.
  AcpClient(std::shared_ptr<EventQueue> events, std::shared_ptr<ExecutorApprovalService> approvals,
            utils::CancellationToken cancel);

  void record_user_prompt_event(std::string prompt);
  // A closed channel drops the event with a warning.
  void send_event(AcpEvent event);
  // The queued denial reasons joined by line feeds, trimmed; the queue emptied.
  boost::asio::awaitable<std::string> take_feedback();

  boost::asio::awaitable<utils::jsonrpc::Next> on_request(utils::jsonrpc::Peer peer, std::string raw,
                                                          utils::jsonrpc::Request request) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_response(utils::jsonrpc::Peer peer, std::string raw,
                                                           const utils::jsonrpc::Response& response) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_error(utils::jsonrpc::Peer peer, std::string raw,
                                                        const utils::jsonrpc::ErrorResponse& error) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_notification(utils::jsonrpc::Peer peer, std::string raw,
                                                               utils::jsonrpc::Notification notification) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_non_json(std::string raw) override;

 private:
  static boost::asio::awaitable<void> answer_permission(std::shared_ptr<AcpClient> self, utils::jsonrpc::Peer peer,
                                                        utils::jsonrpc::Id id, utils::json::Value params);
  boost::asio::awaitable<void> queue_feedback(std::string reason);
  // A failed update of a call answered "allow always" (Gemini CLI fails it
  // in a folder it does not trust): later answers take "allow once".
  void note_refused_always(const utils::json::Value& params);

  const std::shared_ptr<EventQueue> events_;
  const std::shared_ptr<ExecutorApprovalService> approvals_;
  const utils::CancellationToken cancel_;
  utils::AsyncMutex feedback_mutex_;
  std::vector<std::string> feedback_;  // guarded by feedback_mutex_
  // On the run's strand only: the calls answered "allow always" by the
  // client itself, and whether the agent failed one of them.
  std::set<std::string> answered_always_;
  bool always_refused_ = false;
};

}  // namespace zq::executors::agents::acp
