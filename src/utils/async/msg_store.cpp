#include "utils/async/msg_store.h"

#include "utils/async/parked_wait.h"
#include "utils/async/runtime_lanes.h"
#include "utils/async/stream_lines.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

namespace zq::utils {

namespace {

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

class HistoryPlusStream final : public Stream<std::expected<LogMsg, IoError>> {
 public:
  HistoryPlusStream(std::vector<LogMsg> history, Broadcast<LogMsg>::Receiver rx)
      : history_(std::move(history)), rx_(std::move(rx)) {}

  boost::asio::awaitable<std::optional<std::expected<LogMsg, IoError>>> next() override {
    if (pos_ < history_.size()) co_return std::move(history_[pos_++]);
    if (!history_.empty()) history_ = {};  // replayed: free it
    for (;;) {
      auto r = co_await rx_.recv();
      if (auto* msg = std::get_if<LogMsg>(&r)) co_return std::move(*msg);
      if (std::holds_alternative<Closed>(r)) co_return std::nullopt;
      // Lagged: the reader lost messages it was too slow for; carry on.
    }
  }

 private:
  std::vector<LogMsg> history_;
  std::size_t pos_ = 0;
  Broadcast<LogMsg>::Receiver rx_;
};

template <class Alt>
class ChunkedStream final : public Stream<std::expected<std::string, IoError>> {
 public:
  explicit ChunkedStream(TryStream<LogMsg> in) : in_(std::move(in)) {}

  boost::asio::awaitable<std::optional<std::expected<std::string, IoError>>> next() override {
    for (;;) {
      if (done_) co_return std::nullopt;
      auto item = co_await in_->next();
      if (!item || (*item && (*item)->template is<LogMsg::Finished>())) {
        done_ = true;
        co_return std::nullopt;
      }
      if (!*item) continue;
      if (auto* chunk = std::get_if<Alt>(&(*item)->value)) co_return std::move(chunk->text);
    }
  }

 private:
  TryStream<LogMsg> in_;
  bool done_ = false;
};

}  // namespace

struct MsgStore::History {
  struct Stored {
    LogMsg msg;
    std::size_t bytes;
    std::uint64_t pushed_before;  // the estimates of every message pushed before it
  };
  // One client reader's place. Its reader moves it under a shared hold of
  // the mutex; a push, which holds it exclusively, judges and wakes it.
  struct Cursor {
    std::uint64_t next_seq;
    std::uint64_t opened_seq;  // the end of the history as it opened: what came before is no lag
    std::size_t max_behind;
    std::function<void()> on_behind;  // taken by the push that finds it behind
    bool behind = false;
    std::shared_ptr<ParkedWait> waiter;
    // The I/O lane the waiter resumes on; null for other contexts, whose
    // other threads would only contend for the wake-ups passed on to them.
    const void* wakes_on = nullptr;
    // Waiters on the same lane that a push left for this one's reader to
    // resume from there: a lane's thread is woken once per push, not once
    // per reader. Its reader takes them under a shared hold, as a push only
    // adds to them while the reader waits.
    std::vector<std::shared_ptr<ParkedWait>> chained;
  };

  std::uint64_t end_seq() const { return first_seq + messages.size(); }

  // Guards every member below.
  mutable std::shared_mutex mutex;
  std::deque<Stored> messages;
  std::uint64_t first_seq = 0;     // the number of messages.front()
  std::uint64_t pushed_bytes = 0;  // every push's estimate, summed
  std::size_t total_bytes = 0;     // sum of messages[i].bytes, saturating
  std::vector<std::shared_ptr<Cursor>> clients;
  bool closed = false;  // the store is gone
};

class MsgStore::ClientStream final : public Stream<std::expected<LogMsg, IoError>> {
 public:
  ClientStream(std::shared_ptr<History> history, std::shared_ptr<History::Cursor> cursor)
      : history_(std::move(history)), cursor_(std::move(cursor)) {}
  ~ClientStream() override {
    {
      std::unique_lock lock(history_->mutex);
      std::erase(history_->clients, cursor_);
    }
    // Gone from the clients, it is left no more wake-ups to pass on.
    resume_chained();
  }
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  boost::asio::awaitable<std::optional<std::expected<LogMsg, IoError>>> next() override {
    for (;;) {
      if (done_) co_return std::nullopt;
      ClientStep step = take();
      if (step.kind == ClientStep::message) co_return std::move(*step.msg);
      if (step.kind == ClientStep::fell_behind)
        co_return std::unexpected(IoError{IoError::Kind::other, "the reader fell too far behind"});
      if (step.kind == ClientStep::end) co_return std::nullopt;
      co_await park();
      resume_chained();
    }
  }

 private:
  // What the cursor reads next.
  struct ClientStep {
    enum Kind { message, fell_behind, end, wait } kind;
    std::optional<LogMsg> msg;
  };
  ClientStep take() {
    std::shared_lock lock(history_->mutex);
    History::Cursor& c = *cursor_;
    if (c.behind) {
      done_ = true;
      return {ClientStep::fell_behind, std::nullopt};
    }
    c.next_seq = std::max(c.next_seq, history_->first_seq);  // skips what left the history
    if (c.next_seq < history_->end_seq())
      return {ClientStep::message, history_->messages[c.next_seq++ - history_->first_seq].msg};
    if (history_->closed) {
      done_ = true;
      return {ClientStep::end, std::nullopt};
    }
    return {ClientStep::wait, std::nullopt};
  }

  // Suspends until a push or the store's end; checked under the lock so no
  // wake-up is lost.
  boost::asio::awaitable<void> park() {
    History* history = history_.get();
    History::Cursor* cursor = cursor_.get();
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [history, cursor](auto handler) {
          const void* lane = on_own_io_lane_thread() ? &boost::asio::query(boost::asio::get_associated_executor(handler),
                                                                           boost::asio::execution::context)
                                                     : nullptr;
          auto parked = ParkedWait::park(std::move(handler));
          std::shared_lock lock(history->mutex);
          if (history->closed || cursor->behind || cursor->next_seq < history->end_seq()) {
            lock.unlock();
            parked->resume();
            return;
          }
          cursor->waiter = std::move(parked);
          cursor->wakes_on = lane;
        },
        boost::asio::use_awaitable);
  }

  void resume_chained() {
    std::vector<std::shared_ptr<ParkedWait>> chained;
    {
      std::shared_lock lock(history_->mutex);
      chained.swap(cursor_->chained);
    }
    for (auto& w : chained) w->resume();
  }

  std::shared_ptr<History> history_;
  std::shared_ptr<History::Cursor> cursor_;
  bool done_ = false;
};

awaitable<void> MsgStore::forward(std::shared_ptr<MsgStore> store, TryStream<LogMsg> stream) {
  for (;;) {
    auto next = stream->next();
    auto item = co_await std::move(next);
    if (!item) break;
    if (*item) store->push(std::move(**item));
    else store->push(LogMsg::stderr_text("stream error: " + item->error().message));
  }
}

MsgStore::MsgStore(std::size_t channel_capacity)
    : history_(std::make_shared<History>()), sender_(channel_capacity, kHistoryBytes) {}

MsgStore::~MsgStore() {
  std::vector<std::shared_ptr<ParkedWait>> waiters;
  {
    std::unique_lock lock(history_->mutex);
    history_->closed = true;
    for (auto& c : history_->clients)
      if (c->waiter) waiters.push_back(std::exchange(c->waiter, nullptr));
  }
  for (auto& w : waiters) w->resume();
}

void MsgStore::push(LogMsg msg) {
  std::size_t bytes = msg.approx_bytes();
  std::vector<std::shared_ptr<ParkedWait>> waiters;
  std::vector<std::function<void()>> fell_behind;
  std::vector<History::Cursor*> woken;  // the first waiting reader on each lane, and those on no lane
  {
    History& h = *history_;
    std::unique_lock lock(h.mutex);
    sender_.send(msg, bytes);
    while (saturating_add(h.total_bytes, bytes) > kHistoryBytes && !h.messages.empty()) {
      std::size_t removed = h.messages.front().bytes;
      h.total_bytes = removed > h.total_bytes ? 0 : h.total_bytes - removed;
      h.messages.pop_front();
      ++h.first_seq;
    }
    h.messages.push_back({std::move(msg), bytes, h.pushed_bytes});
    h.pushed_bytes += bytes;
    h.total_bytes = saturating_add(h.total_bytes, bytes);
    for (auto& c : h.clients) {
      if (!c->behind && c->max_behind != SIZE_MAX) {
        // The oldest unread live message is not counted: one may be larger than the bound.
        const bool lost = c->next_seq < h.first_seq;
        const History::Stored* oldest =
            lost ? nullptr : &h.messages[std::max(c->next_seq, c->opened_seq) - h.first_seq];
        if (lost || h.pushed_bytes - (oldest->pushed_before + oldest->bytes) > c->max_behind) {
          c->behind = true;
          fell_behind.push_back(std::move(c->on_behind));
        }
      }
      if (!c->waiter) continue;
      const auto first =
          c->wakes_on ? std::ranges::find(woken, c->wakes_on, &History::Cursor::wakes_on) : woken.end();
      if (first != woken.end()) {
        (*first)->chained.push_back(std::exchange(c->waiter, nullptr));
      } else {
        woken.push_back(c.get());
        waiters.push_back(std::exchange(c->waiter, nullptr));
      }
    }
  }
  for (auto& w : waiters) w->resume();
  for (auto& f : fell_behind)
    if (f) f();
}

std::vector<LogMsg> MsgStore::get_history() const {
  std::shared_lock lock(history_->mutex);
  std::vector<LogMsg> out;
  out.reserve(history_->messages.size());
  for (const auto& s : history_->messages) out.push_back(s.msg);
  return out;
}

void MsgStore::visit_history(const std::function<void(const LogMsg&)>& visit) const {
  std::shared_lock lock(history_->mutex);
  for (const auto& s : history_->messages) visit(s.msg);
}

TryStream<LogMsg> MsgStore::client_stream(std::size_t max_behind, std::function<void()> on_behind) const {
  std::unique_lock lock(history_->mutex);
  auto cursor = std::make_shared<History::Cursor>(History::Cursor{.next_seq = history_->first_seq,
                                                                  .opened_seq = history_->end_seq(),
                                                                  .max_behind = max_behind,
                                                                  .on_behind = std::move(on_behind),
                                                                  .behind = false,
                                                                  .waiter = nullptr,
                                                                  .wakes_on = nullptr,
                                                                  .chained = {}});
  history_->clients.push_back(cursor);
  return std::make_unique<ClientStream>(history_, std::move(cursor));
}

TryStream<LogMsg> MsgStore::history_plus_stream() const { return history_plus_stream({}); }

Broadcast<LogMsg>::Receiver MsgStore::subscribe_live() const { return sender_.subscribe(); }

MsgStore::LosslessReader MsgStore::lossless_reader() const {
  std::shared_lock lock(history_->mutex);
  std::vector<LogMsg> snapshot;
  snapshot.reserve(history_->messages.size());
  for (const auto& s : history_->messages) snapshot.push_back(s.msg);
  return {std::move(snapshot), Follower(sender_.subscribe_unbounded())};
}

MsgStore::Follower MsgStore::follow() const {
  // Under the lock, as a push sends: nothing pushed before is queued for it.
  std::shared_lock lock(history_->mutex);
  return Follower(sender_.subscribe_unbounded());
}

std::optional<LogMsg> MsgStore::Follower::take(RecvResult<LogMsg> r) {
  if (auto* msg = std::get_if<LogMsg>(&r)) return std::move(*msg);
  if (std::holds_alternative<Closed>(r)) closed_ = true;
  return std::nullopt;  // an unbounded queue never lags
}

awaitable<std::optional<LogMsg>> MsgStore::Follower::next() {
  while (!closed_) {
    auto op = rx_.recv();
    auto msg = take(co_await std::move(op));
    if (msg) co_return msg;
  }
  co_return std::nullopt;
}

std::optional<LogMsg> MsgStore::Follower::try_next() {
  if (closed_) return std::nullopt;
  auto r = rx_.try_recv();
  return r ? take(std::move(*r)) : std::nullopt;
}

TryStream<LogMsg> MsgStore::history_plus_stream(std::function<bool(const LogMsg&)> accepts) const {
  std::shared_lock lock(history_->mutex);
  std::vector<LogMsg> snapshot;
  for (const auto& s : history_->messages)
    if (!accepts || accepts(s.msg)) snapshot.push_back(s.msg);
  return std::make_unique<HistoryPlusStream>(std::move(snapshot), sender_.subscribe(std::move(accepts)));
}

template <class Alt>
TryStream<std::string> MsgStore::chunked_stream() const {
  // The chunk readers never see the patches a normalizer pushes into the
  // same store: they are neither copied nor queued for them.
  auto stream = history_plus_stream([](const LogMsg& m) { return m.is<Alt>() || m.is<LogMsg::Finished>(); });
  return std::make_unique<ChunkedStream<Alt>>(std::move(stream));
}

TryStream<std::string> MsgStore::stdout_chunked_stream() const { return chunked_stream<LogMsg::Stdout>(); }

TryStream<std::string> MsgStore::stderr_chunked_stream() const { return chunked_stream<LogMsg::Stderr>(); }

TryStream<std::string> MsgStore::stdout_lines_stream() const { return lines(stdout_chunked_stream()); }

void MsgStore::spawn_forwarder(std::shared_ptr<MsgStore> store, TryStream<LogMsg> stream, const Executor& ex) {
  spawn(ex, forward(std::move(store), std::move(stream)), "msg store forwarder");
}

}  // namespace zq::utils
