// These tests send multicast: they run only inside the network namespace of
// tests/support/netns_run.sh (the zq_p2p_netns test) and skip elsewhere.
#include "p2p/mdns/mdns_discovery.h"

#include "p2p/quic_peer_transport.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/lookup.h>
#include <avahi-core/publish.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace zq::p2p {
namespace {

using namespace std::chrono_literals;

// Advertisements, goodbyes and resolver answers arrive on other threads after protocol delays, so
// the tests wait for a condition instead of sleeping for a fixed time. The 15 s is only the limit
// for a failing wait.
bool mdns_eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  return test::eventually(condition, limit, 20ms);
}

// Keeps the order of the listing. Comparing the result with a one-element vector therefore also
// proves that no further peer is listed, the caller's own id included.
std::vector<std::string> mdns_ids(const Discovery& d) {
  std::vector<std::string> ids;
  for (const auto& p : d.discovered_peers()) ids.push_back(p.endpoint_id);
  return ids;
}

// Owns every discovery a test makes, so that TearDown can stop each one even when an ASSERT leaves
// the test body early. A skipped test has made none, and the loop has nothing to do.
class MdnsDiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the presence of the variable counts, so an empty value also enables the tests. Skipping
    // in SetUp keeps the test body from running at all.
    if (!std::getenv("ZQ_NETNS")) GTEST_SKIP() << "sends multicast: runs in the zq_p2p_netns test only";
  }
  void TearDown() override {
    // Runs as well for a discovery the test has already stopped, so stop has to accept a second
    // call. Its result is of no interest here.
    for (auto& d : made_) (void)test::on_test_runtime(d->stop());
  }

  // Passes the id as the address text too, which is why the tests expect a listed peer's addr to
  // equal its endpoint id.
  std::shared_ptr<MdnsDiscovery> make(const std::string& id, std::optional<std::string> display = std::nullopt,
                                      std::uint16_t port = 4242, ResolvedPeerCallback cb = {}) {
    auto d = MdnsDiscovery::create(id, id, port, std::move(display), std::move(cb));
    EXPECT_TRUE(d.has_value());
    made_.push_back(*d);
    return *d;
  }

  // ASSERT needs a function that returns void, hence the helper's form. A failed start leaves this
  // helper only, and the calling test goes on to its next line.
  static void start(Discovery& d) {
    auto r = test::on_test_runtime(d.start());
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
  }

  // Declared before made_ and so destroyed after it: the capture still exists while the last
  // references to the discoveries are dropped.
  test::LogCapture logs_;
  std::vector<std::shared_ptr<MdnsDiscovery>> made_;
};

// The two ids differ within their first 8 characters, which give the instance names zelqo-aaaaaaaa
// and zelqo-bbbbbbbb. The second id continues with another letter, so a mix-up of the prefix with
// the whole id would show.
const std::string kMdnsIdA(64, 'a');
const std::string kMdnsIdB = std::string(8, 'b') + std::string(56, 'c');

TEST_F(MdnsDiscoveryNetns, TwoDiscoveriesSeeEachOtherNeverThemselvesAndLoseEachOtherOnGoodbye) {
  auto a = make(kMdnsIdA);
  auto b = make(kMdnsIdB, "bee");
  start(*a);
  start(*a);  // registers once, one loop
  start(*b);
  // Both lists must match in the same check, and each must hold the other side's id alone. A
  // discovery that listed itself would never satisfy it.
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a) == std::vector{kMdnsIdB} && mdns_ids(*b) == std::vector{kMdnsIdA}; }))
      << logs_.text();
  EXPECT_EQ(a->discovered_peers()[0], (DiscoveredPeer{kMdnsIdB, kMdnsIdB, "bee", DiscoverySource::Mdns}));
  EXPECT_EQ(b->discovered_peers()[0], (DiscoveredPeer{kMdnsIdA, kMdnsIdA, std::nullopt, DiscoverySource::Mdns}));
  // Exactly one line after two start calls shows that the second start registered nothing again.
  EXPECT_EQ(logs_.count("mDNS service registered local_id=" + kMdnsIdA), 1);

  ASSERT_TRUE(test::on_test_runtime(b->stop()).has_value());
  EXPECT_EQ(logs_.count("mDNS discovery stopped"), 1);
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a).empty(); })) << logs_.text();
  EXPECT_EQ(mdns_ids(*b), std::vector{kMdnsIdA});  // the stopped side keeps what it saw
}

// A second stack in the test: advertises services with the TXT properties a
// test chooses, and records the TXT keys of every service it resolves.
class RawMdns {
 public:
  // Builds the server and its browser before the poll thread starts, so none of these calls needs
  // the poll's lock. Once avahi_threaded_poll_start has run, callbacks may arrive at any time.
  RawMdns() {
    poll_ = avahi_threaded_poll_new();
    AvahiServerConfig config;
    avahi_server_config_init(&config);
    avahi_free(config.host_name);
    // avahi_server_config_free releases this string with Avahi's allocator, so it must come from
    // avahi_strdup and not from a literal.
    config.host_name = avahi_strdup("zelqo-rawtest");
    // With its own address, host info, workstation and domain records off, this server publishes
    // just what advertise adds.
    config.publish_addresses = 0;
    config.publish_hinfo = 0;
    config.publish_workstation = 0;
    config.publish_domain = 0;
    config.enable_wide_area = 0;
    int error = 0;
    server_ = avahi_server_new(avahi_threaded_poll_get(poll_), &config, nullptr, nullptr, &error);
    // The server works on its own copy of the configuration, so this one can go at once.
    avahi_server_config_free(&config);
    EXPECT_NE(server_, nullptr) << avahi_strerror(error);
    browser_ = avahi_s_service_browser_new(server_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_zelqo-p2p._tcp", nullptr,
                                           AvahiLookupFlags(0), on_browse, this);
    avahi_threaded_poll_start(poll_);
  }
  // Stopping the poll first ends its thread, after which no callback can touch the lists and no
  // lock is needed. Resolvers, groups and the browser belong to the server and go before it. The
  // poll goes last, as the server's watches and timers live on it.
  ~RawMdns() {
    avahi_threaded_poll_stop(poll_);
    for (auto* r : resolvers_) avahi_s_service_resolver_free(r);
    for (auto* g : groups_) if (g) avahi_s_entry_group_free(g);
    avahi_s_service_browser_free(browser_);
    avahi_server_free(server_);
    avahi_threaded_poll_free(poll_);
  }

  // Returns the advertisement's index for withdraw.
  std::size_t advertise(const std::string& name, const std::vector<std::pair<std::string, std::string>>& txt) {
    // The poll thread is running by now, so every call into the server has to hold its lock.
    avahi_threaded_poll_lock(poll_);
    AvahiSEntryGroup* g = avahi_s_entry_group_new(server_, nullptr, nullptr);
    AvahiStringList* list = nullptr;
    for (const auto& [k, v] : txt) list = avahi_string_list_add_pair(list, k.c_str(), v.c_str());
    AvahiAddress a{};
    a.proto = AVAHI_PROTO_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.data.ipv4.address);
    // A host name is cut at the first blank: "zelqo-12345678 #2" gives
    // "zelqo-12345678-host.local", the same host as "zelqo-12345678". Without a blank, find
    // returns npos and substr keeps the whole name.
    const std::string host = name.substr(0, name.find(' ')) + "-host.local";
    int rc = avahi_server_add_address(server_, g, static_cast<AvahiIfIndex>(if_nametoindex("lo")), AVAHI_PROTO_INET,
                                      AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &a);
    if (rc == 0)
      rc = avahi_server_add_service_strlst(server_, g, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                           name.c_str(), "_zelqo-p2p._tcp", nullptr, host.c_str(), 9, list);
    // The first error skips the steps after it and stays in rc. The list is freed and the lock
    // released on either path before the check reports it.
    if (rc == 0) rc = avahi_s_entry_group_commit(g);
    avahi_string_list_free(list);
    avahi_threaded_poll_unlock(poll_);
    EXPECT_EQ(rc, 0) << avahi_strerror(rc);
    groups_.push_back(g);
    return groups_.size() - 1;
  }

  // Freeing the group withdraws its records with a goodbye. The slot is set to null and not
  // erased, so indexes handed out earlier stay valid and the destructor skips it.
  void withdraw(std::size_t index) {
    avahi_threaded_poll_lock(poll_);
    avahi_s_entry_group_free(std::exchange(groups_[index], nullptr));
    avahi_threaded_poll_unlock(poll_);
  }

  // Gives an empty list for a name not resolved so far, which lets a test poll until the keys turn
  // up. The mutex is needed because the poll thread writes the map.
  std::vector<std::string> txt_keys(const std::string& name) {
    std::lock_guard lock(mutex_);
    return keys_[name];
  }

 private:
  // Runs on the poll thread, once for each interface and protocol a service is seen on, so one
  // name can get several resolvers. They are kept until the destructor, as freeing one here would
  // end its lookup.
  static void on_browse(AvahiSServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
    auto* self = static_cast<RawMdns*>(user);
    if (event != AVAHI_BROWSER_NEW) return;
    if (auto* r = avahi_s_service_resolver_new(self->server_, iface, proto, name, type, domain, AVAHI_PROTO_UNSPEC,
                                               AvahiLookupFlags(0), on_resolve, self))
      self->resolvers_.push_back(r);
  }
  static void on_resolve(AvahiSServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
                         const char*, const char*, const char*, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* user) {
    if (event != AVAHI_RESOLVER_FOUND) return;
    auto* self = static_cast<RawMdns*>(user);
    std::vector<std::string> keys;
    for (AvahiStringList* i = txt; i; i = avahi_string_list_get_next(i)) {
      char* k = nullptr;
      char* v = nullptr;
      // Both pointers start as null, so the two frees below are harmless when an entry cannot be
      // split.
      if (avahi_string_list_get_pair(i, &k, &v, nullptr) == 0) keys.emplace_back(k);
      avahi_free(k);
      avahi_free(v);
    }
    // The order of TXT entries is not what the tests check; sorted keys can be compared with an
    // alphabetical list. A later answer for the same name replaces the earlier one.
    std::sort(keys.begin(), keys.end());
    std::lock_guard lock(self->mutex_);
    self->keys_[name] = std::move(keys);
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiServer* server_ = nullptr;
  AvahiSServiceBrowser* browser_ = nullptr;
  std::vector<AvahiSEntryGroup*> groups_;             // under the poll's lock
  std::vector<AvahiSServiceResolver*> resolvers_;     // the poll thread's
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> keys_;
};

TEST_F(MdnsDiscoveryNetns, AdvertisedTxtHoldsTheIdAndAddressAndTheDisplayNameOnlyWhenGiven) {
  RawMdns raw;
  auto a = make(kMdnsIdA);
  auto b = make(kMdnsIdB, "bee");
  start(*a);
  start(*b);
  ASSERT_TRUE(mdns_eventually([&] {
    // Whole lists are compared, so an unexpected extra key fails the test just as a missing one
    // does.
    return raw.txt_keys("zelqo-aaaaaaaa") == std::vector<std::string>{"addr", "endpoint_id"} &&
           raw.txt_keys("zelqo-bbbbbbbb") == std::vector<std::string>{"addr", "display_name", "endpoint_id"};
  })) << logs_.text();
}

TEST_F(MdnsDiscoveryNetns, ListingFollowsTheAdvertisementsTxtAndRemovalMatchesTheIdPrefix) {
  auto a = make(kMdnsIdA);
  start(*a);
  RawMdns raw;
  const std::string twin1 = "12345678" + std::string(56, '1');
  const std::string twin2 = "12345678" + std::string(56, '2');
  const auto first = raw.advertise("zelqo-12345678", {{"endpoint_id", twin1}, {"addr", "x"}});
  raw.advertise("zelqo-12345678 #2", {{"endpoint_id", twin2}, {"addr", "y"}});
  const auto short_id = raw.advertise("zelqo-abcde", {{"endpoint_id", "abcde"}, {"addr", "s"}});
  raw.advertise("zelqo-noaddr00", {{"endpoint_id", "noaddr00feed"}});
  raw.advertise("zelqo-noid0000", {{"addr", "nobody"}});
  raw.advertise("zelqo-emptyid0", {{"endpoint_id", ""}});
  // Six services are advertised and four get listed: both twins, abcde and noaddr00feed. The one
  // without an endpoint_id and the one with an empty id are left out, while a missing addr merely
  // leaves the address empty.
  ASSERT_TRUE(mdns_eventually([&] { return a->discovered_peers().size() == 4; })) << logs_.text();
  std::map<std::string, DiscoveredPeer> by_id;
  for (auto& p : a->discovered_peers()) by_id.emplace(p.endpoint_id, p);
  EXPECT_EQ(by_id.at("noaddr00feed").addr, "");
  EXPECT_EQ(by_id.at("abcde").addr, "s");
  EXPECT_EQ(by_id.at(twin1).addr, "x");
  EXPECT_FALSE(by_id.at(twin2).display_name.has_value());

  raw.withdraw(first);  // one goodbye takes both ids that share its 8 characters
  ASSERT_TRUE(mdns_eventually([&] { return a->discovered_peers().size() == 2; })) << logs_.text();
  raw.withdraw(short_id);
  // An id of 5 characters is shorter than the prefix, so the instance name carries all of it and
  // its removal matches abcde alone.
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a) == std::vector<std::string>{"noaddr00feed"}; }));
  EXPECT_GE(logs_.count("mDNS: peer removed name=zelqo-abcde._zelqo-p2p._tcp.local."), 1);
}

// The mutex guards the vector against the discovery's thread. The check searches for one matching
// call and not an exact list, since a peer may be resolved more than once. Port 50123 differs from
// the 4242 of the listening side, which proves that it came from the peer's advertisement.
TEST_F(MdnsDiscoveryNetns, ResolvedPeerAddressAndPortGoToTheCallback) {
  std::mutex m;
  std::vector<std::tuple<std::string, std::string, std::uint16_t>> calls;
  auto a = make(kMdnsIdA, std::nullopt, 4242, [&](const std::string& id, const std::string& host, std::uint16_t port) {
    std::lock_guard lock(m);
    calls.emplace_back(id, host, port);
  });
  auto b = make(kMdnsIdB, std::nullopt, 50123);
  start(*a);
  start(*b);
  ASSERT_TRUE(mdns_eventually([&] {
    std::lock_guard lock(m);
    return std::find(calls.begin(), calls.end(), std::tuple<std::string, std::string, std::uint16_t>{kMdnsIdB, "127.0.0.1", 50123}) != calls.end();
  })) << logs_.text();
}

// Sends one datagram to the mDNS group, as any host on the network may.
void mdns_send_raw(const std::vector<std::uint8_t>& packet) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// Passes when two discoveries still find each other after malformed packets. In the second packet
// 0xc0 0x0c points to offset 12, the first byte after the 12-byte header, which is that same
// pointer. The third announces 65,535 answers but carries only one short one.
TEST_F(MdnsDiscoveryNetns, HostilePacketsLeaveDiscoveryRunning) {
  auto a = make(kMdnsIdA);
  start(*a);
  // Header: id, flags (a response), then question, answer, authority and additional counts.
  const std::vector<std::vector<std::uint8_t>> hostile = {
      {0x00, 0x00, 0x84},                                                              // truncated header
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 1, 2, 3, 4},  // name points at itself
      {0, 0, 0x84, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 1, 'x', 0, 0, 1, 0, 1},           // far more records than bytes
      [] {
        std::vector<std::uint8_t> p{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 64};
        // A plain DNS label has at most 63 bytes. The length byte 64 sets the top bits to 01,
        // which is neither a plain label nor a compression pointer.
        p.insert(p.end(), 64, 'a');
        p.insert(p.end(), {0, 0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 1, 2, 3, 4});
        return p;
      }(),  // a label of 64 bytes
  };
  for (const auto& p : hostile) mdns_send_raw(p);
  auto b = make(kMdnsIdB);
  start(*b);
  // The first burst met one running discovery before it knew any peer; this one arrives while both
  // are running.
  for (const auto& p : hostile) mdns_send_raw(p);
  ASSERT_TRUE(mdns_eventually([&] { return mdns_ids(*a) == std::vector{kMdnsIdB} && mdns_ids(*b) == std::vector{kMdnsIdA}; }))
      << logs_.text();
}

TEST_F(MdnsDiscoveryNetns, TransportsLinkByPlainEndpointIdsOnceDiscoveryFedTheirBooks) {
  auto create = [] {
    auto t = test::on_test_runtime(QuicPeerTransport::create(test::test_runtime().executor(), {}, {}));
    EXPECT_TRUE(t.has_value());
    return *t;
  };
  auto ta = create();
  auto tb = create();
  // Atomic because each of the two discoveries calls its callback on a thread of its own.
  std::atomic<int> fed{0};
  auto feed = [&](Transport& t) {
    return [&t, &fed](const std::string& id, const std::string& host, std::uint16_t port) {
      t.add_peer_address(id, PeerAddress{host, port});
      ++fed;
    };
  };
  auto a = make(ta->local_id(), std::nullopt, ta->bound_port(), feed(*ta));
  auto b = make(tb->local_id(), std::nullopt, tb->bound_port(), feed(*tb));
  start(*a);
  start(*b);
  // One side alone may be fed twice, so the count does not prove that both are ready; the two
  // listings are checked as well.
  ASSERT_TRUE(mdns_eventually([&] { return fed >= 2 && !a->discovered_peers().empty() && !b->discovered_peers().empty(); }));
  // Each user links the other: the first dial meets no link yet, the second holds.
  (void)test::on_test_runtime(tb->connect_to_peer(ta->local_id()));
  auto linked = test::on_test_runtime(ta->connect_to_peer(tb->local_id()));
  ASSERT_TRUE(linked.has_value()) << linked.error().to_string();
  // The accepting side may learn of the link later than the dialling one, hence the wait. A size
  // of exactly 1 shows that two dials left a single link.
  ASSERT_TRUE(mdns_eventually([&] { return tb->connected_peers().size() == 1; }));
  EXPECT_EQ(tb->connected_peers()[0].peer_id, ta->local_id());
  test::on_test_runtime(ta->shutdown());
  test::on_test_runtime(tb->shutdown());
}

}  // namespace
}  // namespace zq::p2p
