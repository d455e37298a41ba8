// A certificate authority made for one test and a loopback server
// certificate it signed (for 127.0.0.1 and localhost), so that HTTPS clients
// can be tested against tests/support's fake server with only that authority
// trusted. Nothing is read from or written to disk.
#pragma once

#include "tests/support/fake_http_server.h"

#include <string>

namespace zq::test {

struct TestCertificates {
  std::string ca_pem;    // trust this
  TlsIdentity server;    // serve with this
};

TestCertificates make_test_certificates();

}  // namespace zq::test
