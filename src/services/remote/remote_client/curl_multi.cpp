/*
 * Runs HTTP requests on one libcurl multi handle driven by a single background thread and hands
 * each result back to the awaiting coroutine. `perform` packs a request and its completion handler
 * into a transfer and queues it under a mutex; the thread takes queued transfers and cancellations
 * together, starts, removes or completes them, then sleeps until there is more to do. While that
 * thread runs, others touch the multi handle only through curl_multi_wakeup, the one call libcurl
 * allows there concurrently. Results are posted to the caller's executor, so caller code does not
 * run on the driving thread.
 */
#include "services/remote/remote_client/curl_multi.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "utils/net/curl_setup.h"

namespace zq::services::remote_client {

using Outcome = std::expected<CurlResponse, CurlFailure>;

namespace {

// The most bytes an answer of the shared service may hold: beyond it the
// transfer ends, so a broken or hostile service cannot exhaust memory.
constexpr std::size_t kCurlMultiMaxBody = 16u << 20;

// One request from its queueing to its completion. Owned by the inbox, then
// by the driving thread; the handle, header list and body live as long as it.
struct CurlMultiTransfer {
  std::uint64_t id = 0;
  CurlRequest request;
  // Empty once used: `finish` takes it out before calling it, so a transfer answers its caller at
  // most once.
  std::move_only_function<void(Outcome)> done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  CurlResponse response;
  bool too_large = false;  // the body passed kCurlMultiMaxBody
  char error[CURL_ERROR_SIZE] = {};

  // The easy handle goes first, as it still refers to the header list, which libcurl does not
  // copy. It must already be off the multi handle by now.
  ~CurlMultiTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
  void finish(Outcome outcome) {
    if (done) std::exchange(done, nullptr)(std::move(outcome));
  }
};

// Runs on the driving thread for each piece of body. Returning fewer bytes than offered makes
// libcurl abort with a write error, and `too_large` lets `complete` name the real cause. A body of
// exactly 16777216 bytes still passes.
std::size_t curl_multi_append(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<CurlMultiTransfer*>(user);
  if (t->response.body.size() + size * count > kCurlMultiMaxBody) {
    t->too_large = true;
    return 0;
  }
  t->response.body.append(data, size * count);
  return size * count;
}

}  // namespace

struct CurlMulti::State {
  CURLM* multi = nullptr;
  std::string user_agent;
  std::thread thread;

  std::mutex mutex;  // guards the three below
  std::vector<std::unique_ptr<CurlMultiTransfer>> inbox;
  std::vector<std::uint64_t> cancels;
  bool stopping = false;

  std::atomic<std::uint64_t> next_id{1};

  ~State() {
    if (multi) curl_multi_cleanup(multi);
  }

  // Takes the transfer over. `stopping` is read under the lock that guards the inbox, so a
  // transfer either gets in before the last round of `run`, which answers it, or is refused here,
  // after the lock is released.
  void submit(std::unique_ptr<CurlMultiTransfer> t) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        inbox.push_back(std::move(t));
        t = nullptr;
      }
    }
    if (t) t->finish(std::unexpected(CurlFailure{false, "the client is shutting down"}));
    curl_multi_wakeup(multi);
  }

  // Only queues the id, since the easy handle belongs to the driving thread. `run` ignores an id
  // whose transfer has already ended.
  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      cancels.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  // Sets the handle up; false (with the transfer finished) when libcurl refuses.
  bool prepare(CurlMultiTransfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) {
      t.finish(std::unexpected(CurlFailure{false, "cannot create a transfer"}));
      return false;
    }
    CURL* h = t.easy;
    const auto& r = t.request;
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    // Leads `run` from a finished easy handle back to its transfer. The transfer sits on the heap,
    // so moving its unique_ptr into `active` leaves this address valid.
    curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: the bearer token goes to the configured host only.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, curl_multi_append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    utils::http::set_proxy(h, r.url, false);

    for (const auto& header : r.headers) t.headers = curl_slist_append(t.headers, header.c_str());
    // No "Expect: 100-continue" round trip for larger bodies.
    t.headers = curl_slist_append(t.headers, "Expect:");
    if (r.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
        const std::string empty;
        const std::string& body = r.body ? *r.body : empty;
        // The size has to be set before COPYPOSTFIELDS, which then copies exactly that many bytes;
        // otherwise it would stop at the first zero byte. Because it copies, `empty` may go out of
        // scope.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
        // A request without a body carries no content type (curl would add a form's).
        if (!r.body) t.headers = curl_slist_append(t.headers, "Content-Type:");
      }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers);
    return true;
  }

  // Any HTTP status counts as success at this level, so a 404 or 500 reaches the caller as a
  // response; a failure means that no complete answer came.
  void complete(CurlMultiTransfer& t, CURLcode rc) {
    if (rc == CURLE_OK) {
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
      const char* type = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type);
      if (type) t.response.content_type = type;
      t.finish(std::move(t.response));
      return;
    }
    std::string detail = t.too_large ? fmt::format("response body larger than {} bytes", kCurlMultiMaxBody)
                         : t.error[0]   ? std::string(t.error)
                                        : std::string(curl_easy_strerror(rc));
    t.finish(std::unexpected(CurlFailure{rc == CURLE_OPERATION_TIMEDOUT, std::move(detail)}));
  }

  void run() {
    std::map<std::uint64_t, std::unique_ptr<CurlMultiTransfer>> active;
    for (;;) {
      std::vector<std::unique_ptr<CurlMultiTransfer>> incoming;
      std::vector<std::uint64_t> cancelled;
      bool stop = false;
      {
        // Inbox and stop flag are read in one locked step, so the round that sees `stop` also
        // holds the last transfers queued. The libcurl work happens unlocked and does not hold up
        // callers.
        std::lock_guard lock(mutex);
        incoming.swap(inbox);
        cancelled.swap(cancels);
        stop = stopping;
      }
      for (auto& t : incoming) {
        if (!prepare(*t)) continue;
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
          t->finish(std::unexpected(CurlFailure{false, "cannot start the transfer"}));
          continue;
        }
        const auto id = t->id;
        active.emplace(id, std::move(t));
      }
      // Comes after the additions, so a transfer queued and cancelled within the same round is
      // found in `active`.
      for (auto id : cancelled) {
        auto it = active.find(id);
        if (it == active.end()) continue;
        curl_multi_remove_handle(multi, it->second->easy);
        it->second->finish(std::unexpected(CurlFailure{false, "transfer cancelled"}));
        active.erase(it);
      }
      if (stop) {
        for (auto& [id, t] : active) {
          curl_multi_remove_handle(multi, t->easy);
          t->finish(std::unexpected(CurlFailure{false, "the client is shutting down"}));
        }
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CurlMultiTransfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        // Copied before the removal, which invalidates `msg`.
        const CURLcode rc = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto it = active.find(t->id);
        complete(*t, rc);
        active.erase(it);
      }
      // Sleeps at most 1000 ms, less on socket activity, a libcurl timeout or a wakeup. A wakeup
      // sent while the thread is busy ends the next poll at once, so a new transfer does not wait
      // out the second.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

std::expected<std::shared_ptr<CurlMulti>, std::string> CurlMulti::create(std::string user_agent) {
  utils::http::global_init();
  auto state = std::make_shared<State>();
  state->multi = curl_multi_init();
  if (!state->multi) return std::unexpected("cannot create the connection pool");
  state->user_agent = std::move(user_agent);
  // Started last, because `run` reads `multi` and `user_agent` without a lock. The bare pointer
  // holds because ~CurlMulti joins the thread before it lets go of the state.
  state->thread = std::thread([raw = state.get()] { raw->run(); });
  return std::shared_ptr<CurlMulti>(new CurlMulti(std::move(state)));
}

CurlMulti::CurlMulti(std::shared_ptr<State> state) : state_(std::move(state)) {}

CurlMulti::~CurlMulti() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  curl_multi_wakeup(state_->multi);
  state_->thread.join();
}

namespace {

// Removes one transfer when its caller is cancelled; a no-op once the pool is gone.
struct CurlMultiCancel {
  std::weak_ptr<CurlMulti::State> state;
  std::uint64_t id;
  void operator()(boost::asio::cancellation_type type) const {
    // Only a terminal cancellation ends the transfer; partial and total requests leave it running.
    if ((type & boost::asio::cancellation_type::terminal) == boost::asio::cancellation_type::none) return;
    if (auto s = state.lock()) s->cancel(id);
  }
};

}  // namespace

boost::asio::awaitable<Outcome> CurlMulti::perform(CurlRequest request) {
  auto self = shared_from_this();
  State* state = state_.get();
  std::weak_ptr<State> weak = state_;
  auto transfer = std::make_unique<CurlMultiTransfer>();
  transfer->id = state->next_id++;
  transfer->request = std::move(request);
  // The lambda runs when `op` is awaited below, while this frame is alive, so its references to
  // `weak` and `transfer` hold.
  auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
      [state, &weak, &transfer](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        const auto id = transfer->id;
        // Set before `submit`, which may finish the transfer at once. The work guard keeps the
        // caller's executor from running out of work while only the driving thread knows of the
        // call.
        transfer->done = [h = std::move(handler), work = std::move(work)](Outcome outcome) mutable {
          auto ex = work.get_executor();
          boost::asio::post(ex, [h = std::move(h), outcome = std::move(outcome)]() mutable {
            boost::asio::get_associated_cancellation_slot(h).clear();
            std::move(h)(std::move(outcome));
          });
        };
        // Must precede `submit`: after it, the completion may already be clearing this slot on the
        // caller's executor.
        if (slot.is_connected()) slot.template emplace<CurlMultiCancel>(weak, id);
        state->submit(std::move(transfer));
      },
      boost::asio::use_awaitable);
  co_return co_await std::move(op);
}

}  // namespace zq::services::remote_client
