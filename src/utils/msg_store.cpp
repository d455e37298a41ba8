/*
 * Keeps a bounded history of log messages and broadcasts each new one to live readers. push
 * changes the history and sends under one exclusive lock, while readers take their snapshot and
 * subscribe under one shared lock, so a message is either in the snapshot or in the subscription.
 * On top of that sit streams that replay the history and then follow, narrowed to chunks of one
 * output kind or to lines. The lossless reader uses an unbounded queue instead.
 */
#include "utils/msg_store.h"

#include "utils/stream_lines.h"

#include <limits>
#include <mutex>

namespace zq::utils {

namespace {

// Stops at the largest size_t instead of wrapping, since a wrapped total would look small and end
// the eviction too early.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// Hands out the snapshot first and then what the receiver delivers; ends when the broadcast is
// closed.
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

// Reduces a message stream to the text of one alternative. It ends at Finished or at the end of
// the input, and skips errors and other messages.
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

// Runs until the input ends. An error item becomes a stderr message and does not stop the loop;
// the shared pointer keeps the store alive meanwhile.
awaitable<void> MsgStore::forward(std::shared_ptr<MsgStore> store, TryStream<LogMsg> stream) {
  for (;;) {
    auto next = stream->next();
    auto item = co_await std::move(next);
    if (!item) break;
    if (*item) store->push(std::move(**item));
    else store->push(LogMsg::stderr_text("stream error: " + item->error().message));
  }
}

MsgStore::MsgStore(std::size_t channel_capacity) : sender_(channel_capacity, kHistoryBytes) {}

// The size is computed before locking, to keep the exclusive section short.
void MsgStore::push(LogMsg msg) {
  std::size_t bytes = msg.approx_bytes();
  std::unique_lock lock(mutex_);
  // Must precede the push_back below, which moves `msg` away.
  sender_.send(msg, bytes);
  // Drops the oldest entries until the new one fits: with a bound of 100 and a total of 90, a
  // message of 20 needs the total down to 80. A message larger than the bound empties the history
  // and is then kept alone.
  while (saturating_add(total_bytes_, bytes) > kHistoryBytes && !history_.empty()) {
    std::size_t removed = history_.front().bytes;
    total_bytes_ = removed > total_bytes_ ? 0 : total_bytes_ - removed;
    history_.pop_front();
  }
  history_.push_back({std::move(msg), bytes});
  total_bytes_ = saturating_add(total_bytes_, bytes);
}

std::vector<LogMsg> MsgStore::get_history() const {
  std::shared_lock lock(mutex_);
  std::vector<LogMsg> out;
  out.reserve(history_.size());
  for (const auto& s : history_) out.push_back(s.msg);
  return out;
}

TryStream<LogMsg> MsgStore::history_plus_stream() const { return history_plus_stream({}); }

Broadcast<LogMsg>::Receiver MsgStore::subscribe_live() const { return sender_.subscribe(); }

// The snapshot and the subscription belong under the same lock; a push between them would be
// missed.
MsgStore::LosslessReader MsgStore::lossless_reader() const {
  std::shared_lock lock(mutex_);
  std::vector<LogMsg> snapshot;
  snapshot.reserve(history_.size());
  for (const auto& s : history_) snapshot.push_back(s.msg);
  return {std::move(snapshot), Follower(sender_.subscribe_unbounded())};
}

// Remembers closure in `closed_`, so later calls return without touching the receiver.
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

// Nothing means either that no message is waiting or that the channel is closed.
std::optional<LogMsg> MsgStore::Follower::try_next() {
  if (closed_) return std::nullopt;
  auto r = rx_.try_recv();
  return r ? take(std::move(*r)) : std::nullopt;
}

// An empty `accepts` lets everything through. The filter is applied to the history before it is
// moved into the subscription.
TryStream<LogMsg> MsgStore::history_plus_stream(std::function<bool(const LogMsg&)> accepts) const {
  std::shared_lock lock(mutex_);
  std::vector<LogMsg> snapshot;
  for (const auto& s : history_)
    if (!accepts || accepts(s.msg)) snapshot.push_back(s.msg);
  return std::make_unique<HistoryPlusStream>(std::move(snapshot), sender_.subscribe(std::move(accepts)));
}

// Finished has to pass the filter too, because ChunkedStream ends on it.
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
