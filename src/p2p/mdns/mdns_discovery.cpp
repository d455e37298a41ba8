/*
 * Announces this peer on the local network over mDNS and keeps a list of the others seen there,
 * running Avahi's core stack inside the process. create only prepares a Core; start builds the
 * server and browser and launches the poll thread. Callbacks drive the rest: a running server
 * registers the service, a browse hit opens a resolver, and a resolved service updates the peers
 * map and calls on_resolved. The poll's lock guards the Avahi objects, peers_mutex the map. stop
 * withdraws the service, waits for the goodbyes and then ends the thread.
 */
#include "p2p/mdns/mdns_discovery.h"

#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>
#include <avahi-core/publish.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace zq::p2p {

namespace {

// The DNS-SD type as the stack takes it, without the domain.
constexpr char kMdnsType[] = "_zelqo-p2p._tcp";
// Time the stack's thread gets to send its goodbye records before it stops.
constexpr std::chrono::milliseconds kMdnsGoodbyeTime{300};

// Avahi's log function is one per process, so it is set once however many instances are created.
// Without it Avahi would print to stderr.
void mdns_install_log_function() {
  static std::once_flag once;
  std::call_once(once, [] {
    avahi_set_log_function([](AvahiLogLevel, const char* text) { spdlog::debug("avahi: {}", text); });
  });
}

// Tells a missing key (nullopt) from a key without a value (empty string). The value is copied by
// its size, since TXT data may hold zero bytes, and both strings Avahi allocated are freed with
// its own function.
std::optional<std::string> mdns_txt_value(AvahiStringList* txt, const char* key) {
  AvahiStringList* item = avahi_string_list_find(txt, key);
  if (!item) return std::nullopt;
  char* k = nullptr;
  char* v = nullptr;
  size_t size = 0;
  if (avahi_string_list_get_pair(item, &k, &v, &size) < 0) return std::nullopt;
  std::optional<std::string> out = v ? std::string(v, size) : std::string();
  avahi_free(k);
  avahi_free(v);
  return out;
}

std::string mdns_error(const char* what, int code) { return std::string(what) + ": " + avahi_strerror(code); }

}  // namespace

std::string_view to_string(DiscoverySource source) {
  switch (source) {
    case DiscoverySource::Mdns: return "Mdns";
    case DiscoverySource::Relay: return "Relay";
    case DiscoverySource::Manual: return "Manual";
  }
  return "Mdns";
}

// The first eight characters of the id serve as its short form: "abcdef123456" gives
// "zelqo-abcdef12", and a shorter id is used whole. on_browse relies on this form to match a
// removed service to its peer.
std::string mdns_instance_name(const std::string& endpoint_id) { return "zelqo-" + endpoint_id.substr(0, 8); }

// Holds the state the Avahi callbacks work on. Avahi gets its raw address as user data, so a Core
// must stay in place and outlive the server and the poll thread.
struct MdnsDiscovery::Core {
  std::string endpoint_id;
  std::string addr;
  std::uint16_t port = 0;
  std::optional<std::string> display_name;
  ResolvedPeerCallback on_resolved;
  std::string service_name;
  std::string host_label;  // the host name's one label; ".local" follows

  AvahiThreadedPoll* poll = nullptr;
  // Touched by the poll thread, or by others holding the poll's lock (or
  // before the thread runs and after it stopped).
  AvahiServer* server = nullptr;
  // Made at the first registration, then reset and filled again at later ones.
  AvahiSEntryGroup* group = nullptr;
  AvahiSServiceBrowser* browser = nullptr;
  // Keyed by resolver_key. A resolver stays open after its first answer, so later changes to the
  // service reach on_resolve too; it is freed when the service goes or discovery stops.
  std::map<std::string, AvahiSServiceResolver*> resolvers;
  // Whether there is a poll thread to stop. It differs from running, which start sets before
  // anything has been built.
  bool thread_running = false;

  std::atomic<bool> running{false};
  mutable std::mutex peers_mutex;
  std::map<std::string, DiscoveredPeer> peers;  // written by the poll thread only

  // The thread must end first, because its callbacks use this object. The poll is freed last,
  // since freeing the server still takes its watches and timers off it.
  ~Core() {
    if (poll && thread_running) avahi_threaded_poll_stop(poll);
    release_stack();
    if (poll) avahi_threaded_poll_free(poll);
  }

  // The server goes last: avahi_server_free also frees whatever was made from it, so the other
  // pointers would then dangle. Pointers are set to null and the map is cleared, so a second call
  // does nothing. Call it only without a running poll thread.
  void release_stack() {
    for (auto& [key, r] : resolvers) avahi_s_service_resolver_free(r);
    resolvers.clear();
    if (browser) avahi_s_service_browser_free(std::exchange(browser, nullptr));
    if (group) avahi_s_entry_group_free(std::exchange(group, nullptr));
    if (server) avahi_server_free(std::exchange(server, nullptr));
  }

  // The host name's A and AAAA records, one per address of each interface,
  // without the reverse (PTR) records: another stack on the same machine
  // publishes those for the same addresses, and the two would fight over
  // them forever.
  int add_host_addresses(AvahiServer* s, const std::string& host) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return AVAHI_ERR_FAILURE;
    int rc = 0;
    for (ifaddrs* i = list; i && rc == 0; i = i->ifa_next) {
      // An interface may be listed without an address, and one that is down or cannot multicast is
      // of no use to mDNS.
      if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_MULTICAST)) continue;
      AvahiAddress a{};
      AvahiProtocol proto;
      if (i->ifa_addr->sa_family == AF_INET) {
        proto = AVAHI_PROTO_INET;
        a.proto = AVAHI_PROTO_INET;
        // Both sides hold the address in network byte order, so the bytes are copied unchanged.
        std::memcpy(&a.data.ipv4.address, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        proto = AVAHI_PROTO_INET6;
        a.proto = AVAHI_PROTO_INET6;
        std::memcpy(a.data.ipv6.address, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
      } else {
        continue;
      }
      const auto index = static_cast<AvahiIfIndex>(if_nametoindex(i->ifa_name));
      // The record is tied to its interface, so a network is told only the addresses this machine
      // has on it.
      rc = avahi_server_add_address(s, group, index, proto, AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &a);
    }
    freeifaddrs(list);
    return rc;
  }

  // Fills the entry group and commits it, both when the server starts running and after a name
  // collision. The server is a parameter because Avahi can call on_server from within
  // avahi_server_new, before the server field is set. A reset group is empty, so nothing is added
  // twice.
  void register_service(AvahiServer* s) {
    if (!group) group = avahi_s_entry_group_new(s, on_group, this);
    else avahi_s_entry_group_reset(group);
    if (!group) {
      spdlog::warn("register: {}", avahi_strerror(avahi_server_errno(s)));
      return;
    }
    const std::string host = host_label + ".local";
    AvahiStringList* txt = nullptr;
    // Left out when unset, so the receiver sees no name rather than an empty one; addr is sent
    // even when empty.
    if (display_name) txt = avahi_string_list_add_pair(txt, "display_name", display_name->c_str());
    txt = avahi_string_list_add_pair(txt, "addr", addr.c_str());
    txt = avahi_string_list_add_pair(txt, "endpoint_id", endpoint_id.c_str());
    int rc = add_host_addresses(s, host);
    if (rc == 0)
      rc = avahi_server_add_service_strlst(s, group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                           service_name.c_str(), kMdnsType, nullptr, host.c_str(), port, txt);
    // The server keeps its own copy of the list, so it is freed here whether or not the service
    // was added.
    avahi_string_list_free(txt);
    // Nothing is announced before the commit. Success here means only that probing has begun;
    // on_group hears the result.
    if (rc == 0) rc = avahi_s_entry_group_commit(group);
    if (rc < 0) spdlog::warn("{}", mdns_error("register", rc));
  }

  static void on_server(AvahiServer* s, AvahiServerState state, void* user) {
    auto* self = static_cast<Core*>(user);
    if (state == AVAHI_SERVER_RUNNING) self->register_service(s);
  }

  static void on_group(AvahiServer* s, AvahiSEntryGroup*, AvahiEntryGroupState state, void* user) {
    auto* self = static_cast<Core*>(user);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
      spdlog::info("mDNS service registered local_id={} service={}", self->endpoint_id, kMdnsServiceType);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      // Another installation's id starts alike: both names move on.
      char* other = avahi_alternative_service_name(self->service_name.c_str());
      // For example, "zelqo-abcdef12" becomes "zelqo-abcdef12 #2" as a service and
      // "zelqo-abcdef12-2" as a host, the latter without characters a host name may not have.
      self->service_name = other;
      avahi_free(other);
      other = avahi_alternative_host_name(self->host_label.c_str());
      self->host_label = other;
      avahi_free(other);
      // Should the new names collide as well, this callback runs again and moves them on once
      // more.
      self->register_service(s);
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      spdlog::warn("{}", mdns_error("register", avahi_server_errno(s)));
    }
  }

  // The same service is reported once per interface and protocol, so the name alone would mix up
  // separate resolvers. Interface 2 over IPv4 gives "2/0/zelqo-abcdef12".
  static std::string resolver_key(AvahiIfIndex iface, AvahiProtocol proto, const char* name) {
    return std::to_string(iface) + "/" + std::to_string(proto) + "/" + name;
  }

  static void on_browse(AvahiSServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
    auto* self = static_cast<Core*>(user);
    if (event == AVAHI_BROWSER_NEW) {
      const auto key = resolver_key(iface, proto, name);
      if (self->resolvers.contains(key)) return;
      if (auto* r = avahi_s_service_resolver_new(self->server, iface, proto, name, type, domain, AVAHI_PROTO_UNSPEC,
                                                 AvahiLookupFlags(0), on_resolve, self))
        self->resolvers.emplace(key, r);
    } else if (event == AVAHI_BROWSER_REMOVE) {
      if (auto it = self->resolvers.find(resolver_key(iface, proto, name)); it != self->resolvers.end()) {
        avahi_s_service_resolver_free(it->second);
        self->resolvers.erase(it);
      }
      const std::string full = std::string(name) + "." + std::string(kMdnsServiceType);
      spdlog::debug("mDNS: peer removed name={}", full);
      std::lock_guard lock(self->peers_mutex);
      std::erase_if(self->peers, [&](const auto& entry) {
        // The map is keyed by full id while the removed name holds only its first eight
        // characters, so those are searched for. A suffix such as " #2" does not disturb the
        // match.
        return full.find(entry.first.substr(0, 8)) != std::string::npos;
      });
    } else if (event == AVAHI_BROWSER_FAILURE) {
      // stop clears running before it takes the browser down, so a failure during shutdown is not
      // logged as a warning.
      if (self->running) spdlog::warn("mDNS browse error: {}", avahi_strerror(avahi_server_errno(self->server)));
    }
  }

  // Runs for a resolver's answer and for later changes to it. A peer seen on several interfaces
  // has one entry in the map, but on_resolved is called for each answer, as each may bring another
  // address.
  static void on_resolve(AvahiSServiceResolver*, AvahiIfIndex iface, AvahiProtocol proto, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* user) {
    auto* self = static_cast<Core*>(user);
    if (event != AVAHI_RESOLVER_FOUND) return;
    const std::string id = mdns_txt_value(txt, "endpoint_id").value_or("");
    // Browsing also finds this peer's own service, which is dropped here with any that names no
    // endpoint_id.
    if (id.empty() || id == self->endpoint_id) return;
    DiscoveredPeer peer{id, mdns_txt_value(txt, "addr").value_or(""), mdns_txt_value(txt, "display_name"),
                        DiscoverySource::Mdns};
    spdlog::debug("mDNS: discovered peer peer_id={}", id);
    {
      std::lock_guard lock(self->peers_mutex);
      self->peers.insert_or_assign(id, std::move(peer));
    }
    if (self->on_resolved && address) {
      char text[AVAHI_ADDRESS_STR_MAX];
      avahi_address_snprint(text, sizeof text, address);
      std::string host = text;
      // A link-local IPv6 address is dialled through the interface it was seen on.
      char ifname[IF_NAMESIZE];
      // For example, fe80::1 seen on eth0 becomes "fe80::1%eth0"; other addresses are passed as
      // they are.
      if (proto == AVAHI_PROTO_INET6 && host.starts_with("fe80:") && if_indextoname(static_cast<unsigned>(iface), ifname))
        host += std::string("%") + ifname;
      // Called on the poll thread after peers_mutex is released, so the callback can read
      // discovered_peers without finding the list locked by its own thread.
      self->on_resolved(id, host, port);
    }
  }
};

MdnsDiscovery::MdnsDiscovery(std::unique_ptr<Core> core) : core_(std::move(core)) {}
MdnsDiscovery::~MdnsDiscovery() = default;

// Allocates the poll and stores the settings, but sends nothing on the network; that waits for
// start.
std::expected<std::shared_ptr<MdnsDiscovery>, P2pError> MdnsDiscovery::create(std::string endpoint_id, std::string addr,
                                                                             std::uint16_t port,
                                                                             std::optional<std::string> display_name,
                                                                             ResolvedPeerCallback on_resolved) {
  mdns_install_log_function();
  auto core = std::make_unique<Core>();
  core->poll = avahi_threaded_poll_new();
  if (!core->poll) return std::unexpected(P2pError::Discovery{mdns_error("mDNS init", AVAHI_ERR_NO_MEMORY)});
  core->endpoint_id = std::move(endpoint_id);
  core->addr = std::move(addr);
  core->port = port;
  core->display_name = std::move(display_name);
  core->on_resolved = std::move(on_resolved);
  core->service_name = mdns_instance_name(core->endpoint_id);
  core->host_label = core->service_name;
  return std::shared_ptr<MdnsDiscovery>(new MdnsDiscovery(std::move(core)));
}

boost::asio::awaitable<Discovery::Result> MdnsDiscovery::start() {
  Core& c = *core_;
  // The exchange lets one caller through; a start while running is already set returns success and
  // builds nothing.
  if (c.running.exchange(true)) co_return Result{};
  // The one name serves as service and host name, so it has to satisfy the rules for both.
  if (!avahi_is_valid_service_name(c.service_name.c_str()) || !avahi_is_valid_host_name(c.service_name.c_str()))
    co_return std::unexpected(P2pError::Discovery{mdns_error("service info", AVAHI_ERR_INVALID_SERVICE_NAME)});

  AvahiServerConfig config;
  avahi_server_config_init(&config);
  avahi_free(config.host_name);
  config.host_name = avahi_strdup(c.service_name.c_str());
  config.publish_hinfo = 0;
  config.publish_workstation = 0;
  config.publish_domain = 0;
  config.publish_addresses = 0;  // published with the service instead
  config.enable_wide_area = 0;
  config.enable_reflector = 0;
  // Lets this stack share the mDNS port with another on the machine, such as the system's own
  // Avahi daemon.
  config.disallow_other_stacks = 0;
  int error = 0;
  // No lock is needed up to avahi_threaded_poll_start, as no other thread runs callbacks yet. The
  // browser comes second because on_browse uses the server field.
  c.server = avahi_server_new(avahi_threaded_poll_get(c.poll), &config, Core::on_server, &c, &error);
  avahi_server_config_free(&config);
  if (!c.server) co_return std::unexpected(P2pError::Discovery{mdns_error("mDNS init", error)});
  c.browser = avahi_s_service_browser_new(c.server, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kMdnsType, nullptr,
                                          AvahiLookupFlags(0), Core::on_browse, &c);
  if (!c.browser) co_return std::unexpected(P2pError::Discovery{mdns_error("browse", avahi_server_errno(c.server))});
  if (avahi_threaded_poll_start(c.poll) < 0)
    co_return std::unexpected(P2pError::Discovery{mdns_error("mDNS init", AVAHI_ERR_FAILURE)});
  c.thread_running = true;
  co_return Result{};
}

boost::asio::awaitable<Discovery::Result> MdnsDiscovery::stop() {
  Core& c = *core_;
  c.running = false;
  if (c.thread_running) {
    // The poll thread may be inside a callback that uses these objects; the lock keeps it out
    // while they are freed.
    avahi_threaded_poll_lock(c.poll);
    for (auto& [key, r] : c.resolvers) avahi_s_service_resolver_free(r);
    c.resolvers.clear();
    if (c.browser) avahi_s_service_browser_free(std::exchange(c.browser, nullptr));
    // Freeing the group withdraws the service: the stack sends its goodbyes.
    if (c.group) avahi_s_entry_group_free(std::exchange(c.group, nullptr));
    // Released before the wait, since the poll thread needs the lock to send the goodbyes. The
    // server is kept until afterwards for the same reason.
    avahi_threaded_poll_unlock(c.poll);
    boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, kMdnsGoodbyeTime);
    co_await wait.async_wait(boost::asio::use_awaitable);
    // Waits for the thread to end, so it must be called without the poll's lock and not from a
    // callback.
    const int rc = avahi_threaded_poll_stop(c.poll);
    c.thread_running = false;
    if (rc < 0) co_return std::unexpected(P2pError::Discovery{mdns_error("mDNS shutdown", AVAHI_ERR_FAILURE)});
    spdlog::debug("mDNS browse loop exited");
  }
  // With no thread left, the server can be freed without the lock. If start never ran, there is
  // nothing to free.
  c.release_stack();
  spdlog::info("mDNS discovery stopped");
  co_return Result{};
}

std::vector<DiscoveredPeer> MdnsDiscovery::discovered_peers() const {
  // Trying the lock instead of waiting means an empty result can also stand for a list in use at
  // that moment, so callers should not read it as proof that no peers exist. Otherwise the peers
  // are copied out in order of id.
  std::unique_lock lock(core_->peers_mutex, std::try_to_lock);
  std::vector<DiscoveredPeer> out;
  if (!lock.owns_lock()) return out;
  for (const auto& [id, peer] : core_->peers) out.push_back(peer);
  return out;
}

}  // namespace zq::p2p
