# Every outside library the project links, found once as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(SPDLOG REQUIRED IMPORTED_TARGET spdlog)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The updater: minisign signatures and the release archive.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# The peer transport: QUIC over ngtcp2 with GnuTLS for its TLS 1.3 handshake.
pkg_check_modules(ZQ_QUIC REQUIRED IMPORTED_TARGET libngtcp2 libngtcp2_crypto_gnutls gnutls)
# LAN discovery: the embeddable mDNS/DNS-SD stack, run inside the process.
# Linked without its flags: its -D_REENTRANT would keep the precompiled
# headers from being reused (its headers are in the default include path).
pkg_check_modules(ZQ_MDNS REQUIRED avahi-core)
# The desktop window: GTK 3, WebKitGTK 4.1, the tray indicator (the window
# module alone links them), and GIO's descriptor passing for logind's
# inhibitor lock. The program only compiles against GIO (its notifications
# and the inhibitor lock): it opens GIO when first needed.
pkg_check_modules(ZQ_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 gio-unix-2.0)
pkg_check_modules(ZQ_GIO REQUIRED gio-unix-2.0)
# gmodule asks for --export-dynamic (for GtkBuilder's signal lookup, unused here).
get_target_property(_zq_gtk_link PkgConfig::ZQ_GTK INTERFACE_LINK_OPTIONS)
if(_zq_gtk_link)
  list(REMOVE_ITEM _zq_gtk_link -Wl,--export-dynamic)
  set_target_properties(PkgConfig::ZQ_GTK PROPERTIES INTERFACE_LINK_OPTIONS "${_zq_gtk_link}")
endif()
