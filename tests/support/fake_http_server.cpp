/*
 * Answers HTTP/1.1 requests on loopback through the test's handler. One thread runs serve(), which
 * accepts connections and starts a thread in handle() for each; that thread does the TLS
 * handshake, if any, and calls handle_one() until it returns false. One mutex guards the recorded
 * requests, the open descriptors and the connection threads, and it is not held while the handler
 * runs. Stopping goes in order: accepting ends, open sockets are shut down to wake blocked reads,
 * then the connection threads are joined.
 */
#include "tests/support/fake_http_server.h"

#include <pthread.h>
#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "utils/text/text.h"

namespace zq::test {

namespace {

// Clients under test send from the blocking pool's threads. OpenSSL's exit
// handler frees only the state of the thread that runs it, before the pool's
// threads end, so the leak check would report theirs: with the handler off,
// each thread's state goes when the thread does.
const bool kOpenSslCleanupAtThreadExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

std::shared_ptr<void> make_tls_context(const TlsIdentity& identity) {
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size())), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
      BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                    X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  // The certificate goes in first, so that SSL_CTX_use_PrivateKey also fails for a key that does
  // not belong to it. The context holds references of its own, and the local ones can be freed.
  if (!ctx || !cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
    throw std::runtime_error("fake HTTPS server: unusable certificate or key");
  // Converted to shared_ptr<void>, the pointer still frees with SSL_CTX_free.
  return ctx;
}

}  // namespace

// One accepted connection, plain or TLS.
struct FakeHttpServer::Connection {
  // Not closed here: handle() closes it once this object is gone, because SSL_shutdown in the
  // destructor still writes to it.
  int fd;
  SSL* ssl = nullptr;

  ~Connection() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }
  ssize_t read(char* buf, std::size_t size) {
    if (!ssl) return ::recv(fd, buf, size, 0);
    const int n = SSL_read(ssl, buf, static_cast<int>(size));
    // The end of the stream and an error both become -1; callers stop on anything not above 0.
    return n > 0 ? n : -1;
  }
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // Either call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
      // client into an error return here; SSL_write has no such flag, so ssl_write() deals with
      // the signal.
      const ssize_t n = ssl ? ssl_write(data) : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // SSL_write writes with write(2), so a client that went away raises
  // SIGPIPE: kept blocked on this thread, and taken if it came.
  ssize_t ssl_write(std::string_view data) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) {
      // A SIGPIPE from a write is pending on the writing thread. It is taken here without waiting,
      // since one left pending would be delivered as soon as the old mask is restored.
      const timespec no_wait{};
      sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return n;
  }
};

// The data goes in as it stands, so it must be JSON already: a string needs its own quotes.
FakeResponse api_success(std::string_view data_json, int status) {
  return FakeResponse{status,
                      R"({"success":true,"data":)" + std::string(data_json) + R"(,"error_data":null,"message":null})"};
}

FakeResponse api_failure(std::optional<std::string_view> message, int status) {
  // No message gives a bare null, an empty one gives "", and a"b gives "a\"b".
  std::string text = "null";
  if (message) {
    text = "\"";
    for (char c : *message) {
      if (c == '"' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    text += "\"";
  }
  return FakeResponse{status, R"({"success":false,"data":null,"error_data":null,"message":)" + text + "}"};
}

std::string FakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (utils::ascii_iequals(k, name)) return v;
  return {};
}

FakeHttpServer::FakeHttpServer(Handler handler, std::optional<TlsIdentity> tls, std::uint16_t port)
    : handler_(std::move(handler)) {
  if (tls) tls_ = make_tls_context(*tls);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  // getsockname() overwrites addr with the bound address, which is how port 0 becomes the port the
  // system picked.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fake HTTP server cannot listen");
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() and the threads it starts read listen_fd_ and tls_ without a
  // lock.
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  stop_ = true;
  // Joined before the connection threads are collected, so no connection can be added after the
  // swap. The wait includes at most one 20 ms poll.
  thread_.join();
  std::vector<std::thread> threads;
  {
    // Released before the joins below: each connection thread needs this lock to finish, and
    // joining while holding it would deadlock.
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connection_threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
}

std::uint16_t FakeHttpServer::closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free loopback port");
  // Left bound and never listening until the process ends: a closed socket's
  // port goes back to the pool, and a server of a test running alongside can
  // be given it while this one still counts on nothing answering there.
  return ntohs(addr.sin_port);
}

std::string FakeHttpServer::base_url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeHttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The timeout lets the loop look at stop_ again when no client comes.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mu_);
    // Listed before its thread starts, so handle() finds the descriptor when it comes to erase it.
    // Finished threads stay in the list until the destructor joins them.
    open_fds_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { handle(fd); });
  }
}

void FakeHttpServer::handle(int fd) {
  {
    // The inner block ends this object, and with it the TLS session, before the descriptor is
    // closed below.
    Connection connection{fd};
    bool ready = true;
    if (tls_) {
      connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_.get()));
      ready = connection.ssl && SSL_set_fd(connection.ssl, fd) == 1 && SSL_accept(connection.ssl) == 1;
      if (!ready) ERR_clear_error();
    }
    // Holds bytes read beyond the current request, which begin the next one on this connection.
    std::string pending;
    while (ready && !stop_ && handle_one(connection, pending)) {
    }
  }
  // Erasing and closing happen under one lock, so the destructor cannot shut down a number that
  // was closed and given to another descriptor.
  std::lock_guard lock(mu_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

bool FakeHttpServer::handle_one(Connection& connection, std::string& data) {
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = connection.read(buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }

  FakeRequest req;
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto sp1 = request_line.find(' ');
  auto sp2 = request_line.find(' ', sp1 + 1);
  req.method = request_line.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
  // characters from 4, "/a?b=1".
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // head stops before the blank line, so the last header has no line end of its own: line_end
  // becomes npos, the rest is taken as the line, and the loop ends after it.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(utils::trim_ascii(line.substr(colon + 1), " \t\r")));
  }

  std::size_t length = 0;
  if (auto cl = req.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
  // head and the other views point into data, so they must not be used after this.
  data.erase(0, head_end + 4);
  while (data.size() < length) {
    ssize_t n = connection.read(buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  // With a length of 5 and "helloGET /" in data, the body is "hello" and "GET /" stays for the
  // next call.
  req.body = data.substr(0, length);
  data.erase(0, length);

  const bool close = utils::ascii_iequals(req.header("Connection"), "close");
  const std::string method = req.method;
  // Called without mu_, so a handler may call requests() itself; its own request is not in there
  // yet.
  FakeResponse res = handler_(req);
  {
    std::lock_guard lock(mu_);
    // Recorded before the delay and the reply, so a client that has its answer can count on
    // finding the request in requests(). The move empties req, which is why close and method were
    // taken earlier.
    requests_.push_back(std::move(req));
  }
  if (res.delay.count() > 0) std::this_thread::sleep_for(res.delay);
  // Without a Content-Length only the end of the connection marks the end of the body, so such
  // replies must close it.
  const bool until_close = close || !res.announce_length || res.stream;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " Status\r\nContent-Type: " + res.content_type;
  if (res.announce_length && !res.stream) out += "\r\nContent-Length: " + std::to_string(res.body.size());
  for (const auto& [name, value] : res.headers) out += "\r\n" + name + ": " + value;
  out += until_close ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n";
  // A HEAD reply keeps the Content-Length the body would have, but sends no body.
  if (method != "HEAD") out += res.body;
  if (!connection.write_all(out)) return false;
  // Pieces follow res.body unframed; each write reports whether the client is still there.
  if (res.stream && method != "HEAD") res.stream([&connection](std::string_view piece) { return connection.write_all(piece); });
  return !until_close;
}

}  // namespace zq::test
