// TLS against a server whose certificate comes from a certificate authority
// made for this test: the compiled-in roots alone must refuse it, whatever the
// environment names, and an injected root must be the only way in.

#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/fake_shop_server.hpp"
#include "remote/http_agent.hpp"
#include "remote/server_request.hpp"

namespace pelvarok {
namespace {

using testing::TlsTestServer;

class TlsAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TlsTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << "openssl s_server did not start"; }

  static Result<AgentReply> get(HttpAgent& agent, const std::string& host) {
    const std::string base = "https://" + host + ":" + std::to_string(server_->port());
    HeaderList none;
    return send_with_retry(agent, OutgoingRequest{base, "GET", "/", std::nullopt, std::nullopt, none});
  }
  static TlsTestServer* server_;
};
TlsTestServer* TlsAgent::server_ = nullptr;

TEST_F(TlsAgent, BuiltInRootsRefuseTheTestCertificateEvenWhenTheEnvironmentNamesItsAuthority) {
  const std::string ca = server_->ca_path();
  const std::string dir = ca.substr(0, ca.rfind('/'));
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
  HttpAgent agent;
  auto r = get(agent, "127.0.0.1");
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  ::unsetenv("CURL_CA_BUNDLE");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Connection Failed");
}

TEST_F(TlsAgent, InjectedRootIsTrusted) {
  AgentOptions options;
  options.extra_root_pem = server_->ca_pem();
  HttpAgent agent(options);
  auto r = get(agent, "127.0.0.1");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "text/html");
}

TEST_F(TlsAgent, InjectedRootDoesNotExcuseAWrongHostName) {
  AgentOptions options;
  options.extra_root_pem = server_->ca_pem();
  HttpAgent agent(options);
  auto r = get(agent, "localhost");  // the certificate names shop.test and 127.0.0.1 only
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network_error");
  EXPECT_EQ(r.error().message, "Server bilan aloqa yo'q: Connection Failed");
}

}  // namespace
}  // namespace pelvarok
