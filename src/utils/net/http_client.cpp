/*
 * Performs blocking HTTP requests with libcurl. Client::send takes an idle Lane from its pool or
 * makes one, perform configures the easy handle from scratch and drives it through the multi
 * handle, and the lane then goes back with its open connections. The libcurl callbacks run inside
 * perform and fill in one Transfer on its stack, from which the Response or the kind of Failure is
 * worked out. The pool's mutex covers only taking and returning a lane, so transfers run side by
 * side.
 */
#include "utils/net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "utils/net/curl_setup.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils::http {

// A thread that arrives while another is still initialising waits in call_once, so nobody returns
// before the initialisation has run.
void global_init() {
  static std::once_flag once;
  // curl_global_init reads variables with getenv while other threads may be
  // restoring the shell's environment.
  std::call_once(once, [] { env::run_locked([] { curl_global_init(CURL_GLOBAL_DEFAULT); }); });
}

// The views point at string literals and stay valid for the whole run. A code outside the table
// still gets a text: 299 yields "<unknown status code>".
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

namespace {

// A variable that is set but empty counts as unset, so the next name is tried: with https_proxy
// empty and HTTPS_PROXY filled in, the second one is used. Without a match the result is an empty
// string.
std::string first_set(std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (auto v = env::get(name); v && !v->empty()) return *v;
  return {};
}

}  // namespace

// libcurl would read the proxy variables with getenv, outside the environment
// lock; hand them over explicitly instead, with curl's own precedence (plain
// HTTP only honours the lower-case name).
void set_proxy(CURL* h, std::string_view url, bool direct) {
  if (direct) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    return;
  }
  std::string proxy = url.starts_with("https:") ? first_set({"https_proxy", "HTTPS_PROXY"})
                                                : first_set({"http_proxy"});
  // The general variables are only a fallback: an https URL uses all_proxy when neither spelling
  // of https_proxy holds a value.
  if (proxy.empty()) proxy = first_set({"all_proxy", "ALL_PROXY"});
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "" turns the environment lookup off
  std::string no_proxy = first_set({"no_proxy", "NO_PROXY"});
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.empty() ? nullptr : no_proxy.c_str());
}

namespace {

using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What the callbacks of one transfer fill in.
struct Transfer {
  Response response;
  // Lets the callbacks ask for the status and the announced length while the transfer is running.
  CURL* handle = nullptr;
  const TransferOptions* options = nullptr;
  bool head_done = false;  // the final (non-1xx) head has arrived
  std::size_t max_body_bytes = 0;  // the request's bound; 0: none
  std::size_t received = 0;        // decoded body bytes so far
  bool too_large = false;          // the bound was passed
};

// Receives each piece of the body. Returning anything but the size of the piece makes libcurl
// abort the transfer, which is how both the size bound and a refusing on_chunk stop it.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * count);
  t->received += chunk.size();
  // Checked before the piece is stored or handed on, so the bound is never exceeded. With a bound
  // of 10 and two pieces of 6 bytes, the first is kept, the second brings the count to 12 and ends
  // the transfer.
  if (t->max_body_bytes && t->received > t->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  // Without a chunk callback the body is collected in the response; with one, response.body stays
  // empty.
  if (!t->options->on_chunk) {
    t->response.body.append(chunk);
    return chunk.size();
  }
  // libcurl reports -1 when the length is unknown, and the callback then gets an empty total.
  curl_off_t length = -1;
  curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const auto total = length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  return t->options->on_chunk(chunk, total) ? chunk.size() : 0;
}

// Adds the request's extra certificate authority to the connection's store.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto& pem = *static_cast<const std::string*>(user);
  // The BIO reads the PEM text in place without a copy, so the string must outlive it; it belongs
  // to the caller's options, which last for the whole transfer.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return CURLE_OUT_OF_MEMORY;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  // Reads one certificate after another, so a bundle works too. The loop ends at the first read
  // that yields none, be it the end of the text or a block that does not parse.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The store takes a reference of its own, so ours is released whether or not the certificate
    // was added.
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  // At least one certificate must have been added; otherwise the connection fails here instead of
  // going on without the requested authority.
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Called by libcurl once for each complete header line, line ending included. Returning the full
// size lets the transfer go on.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a 1xx or redirect head before the final one
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_ascii(line.substr(colon + 1))));
  }
  // The empty line closes a head. An interim status such as 100 leaves head_done unset, so the
  // head time limit goes on running until a status of 200 or more.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t->head_done = true;
  }
  return size * count;
}

// One multi handle with its easy handle: the multi handle owns the
// connections, so reusing the pair reuses them.
struct Lane {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // Either handle may come back null; Client::send checks both before the lane is used.
  Lane() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Lane() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  // A copy would clean up the same two handles a second time.
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
};

Failure failure(Failure::Kind kind, const Request& request, std::string detail) {
  return Failure{kind, request.url, std::move(detail)};
}

// Runs one transfer to its end on a lane that no other thread uses meanwhile; both of its handles
// must exist. Whatever the outcome, the easy handle is detached again on return, so the lane can
// serve another request.
std::expected<Response, Failure> perform(Lane& lane, const Request& request, const TransferOptions& options) {
  using Kind = Failure::Kind;
  CURL* h = lane.easy;
  // Clears the options of the previous request, among them pointers into that call's stack, but
  // keeps the open connections. It has to come before any option is set.
  curl_easy_reset(h);

  Headers headers(nullptr, curl_slist_free_all);
  const auto add_header = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list alone, which headers still
    // owns. On success the new pointer usually is the old head, so ownership is released first; a
    // plain reset would free the list that was just extended.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers)
    if (!add_header(name + ": " + value)) return std::unexpected(failure(Kind::build, request, "out of memory"));
  // No "Expect: 100-continue" round trip before a body.
  (void)add_header("Expect:");

  Transfer t;
  t.handle = h;
  t.options = &options;
  t.max_body_bytes = request.max_body_bytes;
  // Starts zeroed, so an empty buffer after a failure means that libcurl left no message. It has
  // to outlive the transfer that writes to it.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // HEAD needs its own option: set as a mere custom verb, it would leave libcurl waiting for a
  // body that never comes.
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Without this a 302 is returned to the caller as the answer. With it at most 10 hops are
  // followed, and only to https targets.
  if (options.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }
  if (!options.extra_ca_pem.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &options.extra_ca_pem);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);  // the store gains the extra CA: keep it to this transfer
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  set_proxy(h, request.url, request.direct);
  // This limit covers the whole transfer, body included, while head_timeout below ends with the
  // head. Zero means no limit to libcurl.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads send.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // POST, PUT and PATCH come here even with an empty body, so that they announce a length of 0.
  // Other methods do so only when they have something to send.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // The explicit size lets the body contain NUL bytes. libcurl does not copy the data, so
    // request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  // Once the handle is added, the code must reach curl_multi_remove_handle below; that is why the
  // loop leaves by break and never returns.
  if (curl_multi_add_handle(lane.multi, h) != CURLM_OK)
    return std::unexpected(failure(Kind::build, request, "cannot start the transfer"));
  const auto start = std::chrono::steady_clock::now();
  bool head_timed_out = false;
  // Runs on the thread that requests the stop. curl_multi_wakeup may be called from another thread
  // and ends the poll at once instead of after up to a second. The destructor waits for a callback
  // in progress, so the lane is not touched after perform returns.
  const std::stop_callback wake(options.stop, [&lane] { curl_multi_wakeup(lane.multi); });
  for (int running = 1;;) {
    if (options.stop.stop_requested()) break;
    if (curl_multi_perform(lane.multi, &running) != CURLM_OK || running == 0) break;
    int wait_ms = 1000;
    if (request.head_timeout.count() > 0 && !t.head_done) {
      // The wait is cut to what remains of the head's time: with a limit of 1500 ms and 1200 ms
      // gone, the poll lasts at most 300 ms instead of 1000. Once the head is there, a slow body
      // is no longer bounded by this.
      const auto left = request.head_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) {
        head_timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count()));
    }
    curl_multi_poll(lane.multi, nullptr, 0, wait_ms, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int queued = 0;
  bool finished = false;
  // The outcome of the transfer comes only through this queue. It is copied out before the handle
  // is removed, because the message does not survive the removal.
  while (CURLMsg* msg = curl_multi_info_read(lane.multi, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
      rc = msg->data.result;
      finished = true;
    }
  curl_multi_remove_handle(lane.multi, h);

  if (head_timed_out) return std::unexpected(failure(Kind::timeout, request, "operation timed out"));
  // Asked only for an unfinished transfer: one that completed just as the stop came is still
  // judged by its own result.
  if (!finished && options.stop.stop_requested())
    return std::unexpected(failure(Kind::send, request, "transfer cancelled"));
  if (!finished) return std::unexpected(failure(Kind::send, request, "transfer stopped"));
  // Tested before rc, since the abort from append_body reaches us as a general write error that
  // says nothing of the bound.
  if (t.too_large)
    return std::unexpected(
        failure(Kind::body, request, fmt::format("response body larger than {} bytes", request.max_body_bytes)));
  if (rc != CURLE_OK) {
    std::string detail = error[0] ? std::string(error) : curl_easy_strerror(rc);
    // A refused connection stays a send failure, and one dropped after the head becomes a body
    // failure. A timeout keeps its own kind even in the middle of the body.
    Kind kind = Kind::send;
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) kind = Kind::build;
    else if (rc == CURLE_OPERATION_TIMEDOUT) kind = Kind::timeout;
    else if (t.head_done) kind = Kind::body;
    return std::unexpected(failure(kind, request, std::move(detail)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
  // The string belongs to the handle, so it is copied; it stays null when the server named no
  // type.
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) t.response.content_type = content_type;
  // A member of a local is not moved implicitly; without std::move the whole body would be copied.
  return std::move(t.response);
}

}  // namespace

// Idle lanes, taken by one request at a time; a few are kept for reuse.
struct Client::Pool {
  // Limits the lanes kept, not the requests in flight: 20 at once use 20 lanes, and if all come
  // back with none taken, the last 4 are dropped.
  static constexpr std::size_t kKeptIdle = 16;
  std::mutex mu;
  std::vector<std::unique_ptr<Lane>> idle;  // guarded by mu
};

bool secure_address(std::string_view url, bool loopback_http) {
  // The longest prefix compared below has 16 characters and one more is looked at after it, so the
  // first 32 are enough and a long URL is not lowered whole.
  const std::string lower = ascii_lower(url.substr(0, std::min<std::size_t>(url.size(), 32)));
  if (lower.starts_with("https://")) return lower.size() > 8;
  if (!loopback_http) return false;
  for (std::string_view host : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
    if (!lower.starts_with(host)) continue;
    const auto rest = std::string_view(lower).substr(host.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
  }
  return false;
}

std::string Response::status_text() const { return fmt::format("{} {}", status, reason_phrase(status)); }

// The first ETag header decides. If its value holds a control character other than tab, or a byte
// above 0x7e, the result is empty even when a later one would do.
std::optional<std::string> Response::entity_tag() const {
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "etag")) continue;
    // Read as unsigned, so that bytes from 0x80 up compare as large values and not as negative
    // ones.
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string Failure::text() const {
  switch (kind) {
    case Kind::build: return "builder error";
    case Kind::body: return "error reading response body";
    // Both share the message below, so a timeout can be told apart only by kind or detail.
    case Kind::send:
    case Kind::timeout: break;
  }
  return fmt::format("error sending request for url ({})", url);
}

Client::Client() : pool_(std::make_shared<Pool>()) {}

std::expected<Response, Failure> Client::send(const Request& request) const { return send(request, {}); }

std::expected<Response, Failure> Client::send(const Request& request, const TransferOptions& options) const {
  global_init();
  std::unique_ptr<Lane> lane;
  {
    std::lock_guard lock(pool_->mu);
    if (!pool_->idle.empty()) {
      // Takes the lane returned last, whose connections are the most likely to be still open.
      lane = std::move(pool_->idle.back());
      pool_->idle.pop_back();
    }
  }
  if (!lane) lane = std::make_unique<Lane>();
  // Returning here destroys the incomplete lane, so the pool never holds one without its handles.
  if (!lane->multi || !lane->easy)
    return std::unexpected(failure(Failure::Kind::build, request, "cannot create an HTTP handle"));
  auto result = perform(*lane, request, options);
  std::lock_guard lock(pool_->mu);
  // A lane goes back after a failed transfer too, as perform resets it on the next use. A surplus
  // lane is destroyed only after the guard, which was declared later, has released the mutex, so
  // closing its connections holds nobody up.
  if (pool_->idle.size() < Pool::kKeptIdle) pool_->idle.push_back(std::move(lane));
  return result;
}

// Each call has a client and a pool of its own, so no connection is reused between calls. Of a
// failure only the detail text is passed on, not its kind.
std::expected<Response, std::string> send(const Request& request) {
  auto result = Client().send(request);
  if (!result) return std::unexpected(std::move(result.error().detail));
  return std::move(*result);
}

}  // namespace zq::utils::http
