/*
 * Performs one blocking libcurl request per call of `send`: it builds a handle and a header list,
 * sets the options, runs the transfer and copies the outcome into a `Response`. An HTTP error
 * status is still a successful result; the error string is for requests that got no complete
 * answer. Apart from libcurl's one-time setup and the environment, calls share no state.
 */
#include "utils/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "utils/env.h"

namespace zq::utils::http {

namespace {

void global_init() {
  // `call_once` also makes concurrent first callers wait until the setup has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // Returning any other count would make libcurl abort the transfer with a write error.
  return size * count;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

std::string first_set(std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (auto v = env::get(name); v && !v->empty()) return *v;
  return {};
}

// libcurl would read the proxy variables with getenv, outside the environment
// lock; hand them over explicitly instead, with curl's own precedence (plain
// HTTP only honours the lower-case name).
void set_proxy(CURL* h, std::string_view url) {
  std::string proxy = url.starts_with("https:") ? first_set({"https_proxy", "HTTPS_PROXY"})
                                                : first_set({"http_proxy"});
  if (proxy.empty()) proxy = first_set({"all_proxy", "ALL_PROXY"});
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "" turns the environment lookup off
  std::string no_proxy = first_set({"no_proxy", "NO_PROXY"});
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.empty() ? nullptr : no_proxy.c_str());
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

std::string Response::status_text() const { return fmt::format("{} {}", status, reason_phrase(status)); }

std::expected<Response, std::string> send(const Request& request) {
  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected("cannot create an HTTP handle");
  CURL* h = easy.get();

  Headers headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // On success the returned list contains the old nodes, so `headers` has to give up its pointer
    // before `reset`, which would otherwise free nodes still in use. On failure the old list is
    // intact and still owned.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return std::unexpected("out of memory");
    (void)headers.release();
    headers.reset(grown);
  }
  // No "Expect: 100-continue" round trip before a body.
  if (curl_slist* grown = curl_slist_append(headers.get(), "Expect:")) {
    (void)headers.release();
    headers.reset(grown);
  }

  Response response;
  // Starts out empty so that the error path can tell whether libcurl wrote a description.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  set_proxy(h, request.url);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Any other scheme, such as "file:", makes the transfer fail.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  // POST and PUT take this branch even without a body, so that a length of zero is announced. The
  // explicit size lets the body contain NUL bytes; libcurl does not copy the data, so
  // `request.body` has to outlive the transfer.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  // The pointer belongs to the handle and is null when the answer had no such header, hence the
  // test and the copy.
  if (content_type) response.content_type = content_type;
  return response;
}

}  // namespace zq::utils::http
