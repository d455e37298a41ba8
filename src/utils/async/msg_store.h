// MsgStore: the messages of one producer (a process, or the change feed)
// handed to any number of readers. A late reader first gets everything still
// kept, then every new message, each exactly once: push appends and sends
// under the write lock and a new reader copies and subscribes under the read
// lock, so nothing falls between the two. The history, and what each reader
// has not read yet, are bounded by the messages' size estimates. A client's
// reader (client_stream) reads the one history in place and is closed when it
// falls behind, so a client that stops reading costs the store nothing.
// Shared by std::shared_ptr; all methods are thread-safe and none holds the
// lock across a wait.
#pragma once

#include "utils/async/broadcast.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zq::utils {

class MsgStore {
 public:
  static constexpr std::size_t kHistoryBytes = 102'400'000;
  static constexpr std::size_t kChannelCapacity = 50'000;
  // How far a client's reader may fall behind the live messages.
  static constexpr std::size_t kClientBehindBytes = 4 << 20;

  // `channel_capacity`: how many unread messages a live reader may lag by
  // before it loses the oldest.
  explicit MsgStore(std::size_t channel_capacity = kChannelCapacity);
  ~MsgStore();
  MsgStore(const MsgStore&) = delete;
  MsgStore& operator=(const MsgStore&) = delete;
  static std::shared_ptr<MsgStore> create(std::size_t channel_capacity = kChannelCapacity) {
    return std::make_shared<MsgStore>(channel_capacity);
  }

  void push(LogMsg msg);
  std::vector<LogMsg> get_history() const;
  // Each kept message, oldest first, read in place under the read lock: for
  // a reader that wants a few of them, `visit` copies what it keeps and
  // neither waits nor touches the store.
  void visit_history(const std::function<void(const LogMsg&)>& visit) const;

  // The kept history, then live messages, until the store is destroyed.
  // Lag notices are skipped; never yields an error.
  TryStream<LogMsg> history_plus_stream() const;
  // For a client that reads at its own pace (a log socket): the kept
  // history, then the live messages, read from the store's own history with
  // nothing queued or copied for the reader. Once more than `max_behind`
  // bytes of messages pushed since it opened wait unread behind the oldest
  // one it has not read, or one it has not read leaves the history, the
  // reader fell behind: it yields one error and ends, and `on_behind` runs
  // once, on the pushing thread outside the store's locks, to close a client
  // stuck elsewhere. With SIZE_MAX it never falls behind and skips what left
  // the history. Ends once the store is destroyed and all was read.
  TryStream<LogMsg> client_stream(std::size_t max_behind = SIZE_MAX, std::function<void()> on_behind = {}) const;
  // Live messages only, from now on, with a lag notice (how many were lost)
  // whenever the reader fell more than the channel capacity behind; Closed
  // once the store is gone.
  Broadcast<LogMsg>::Receiver subscribe_live() const;
  // The live part of a lossless reader: every message pushed after the
  // snapshot, none ever skipped. Owned by one task.
  class Follower {
   public:
    // The next message; nothing once the store is gone and all was read.
    awaitable<std::optional<LogMsg>> next();
    // The next message if one waits now; nothing otherwise (see closed()).
    std::optional<LogMsg> try_next();
    // True once the store is gone and every message was read.
    bool closed() const { return closed_; }

   private:
    friend class MsgStore;
    explicit Follower(Broadcast<LogMsg>::Receiver rx) : rx_(std::move(rx)) {}
    std::optional<LogMsg> take(RecvResult<LogMsg> r);
    Broadcast<LogMsg>::Receiver rx_;
    bool closed_ = false;
  };
  struct LosslessReader {
    std::vector<LogMsg> history;  // what the store kept, oldest first
    Follower live;                // then everything pushed since
  };
  // For readers that must see every message (stored logs, approvals): the
  // history and a queue of the reader's own, taken under one lock. The queue
  // holds whatever the reader has not taken yet, however far it lags.
  LosslessReader lossless_reader() const;
  // The live part alone, for a reader that knows what the history holds
  // (the replay of stored output wants only what its normalizer adds): the
  // history is not copied.
  Follower follow() const;
  // How many readers of the live messages are open (history_plus_stream,
  // the chunk and line streams, subscribe_live, lossless followers): a store
  // whose input is complete has been read out once only its reader is left.
  std::size_t live_reader_count() const { return sender_.receiver_count(); }

  // `Stdout` (resp. `Stderr`) texts up to the first `Finished`.
  TryStream<std::string> stdout_chunked_stream() const;
  TryStream<std::string> stderr_chunked_stream() const;
  // Standard output cut into lines, up to the first `Finished`.
  TryStream<std::string> stdout_lines_stream() const;

  // Pushes every item of `stream` (an error as a "stream error: " Stderr
  // message) until it ends; does not push `Finished`. The stream is dropped
  // before the task ends.
  static awaitable<void> forward(std::shared_ptr<MsgStore> store, TryStream<LogMsg> stream);
  // forward() as a task of its own on `ex`.
  static void spawn_forwarder(std::shared_ptr<MsgStore> store, TryStream<LogMsg> stream, const Executor& ex);

 private:
  // The history and then the live messages that `accepts` takes (all when
  // empty); it runs under the store's locks.
  TryStream<LogMsg> history_plus_stream(std::function<bool(const LogMsg&)> accepts) const;
  template <class Alt>
  TryStream<std::string> chunked_stream() const;

  // The kept messages and the client readers' places in them; shared with
  // those readers, which may outlive the store. Defined beside push().
  struct History;
  class ClientStream;
  std::shared_ptr<History> history_;
  // A reader that lags by more than the history's bound loses messages
  // rather than holding a store's worth of them for itself.
  mutable Broadcast<LogMsg> sender_;
};

}  // namespace zq::utils
