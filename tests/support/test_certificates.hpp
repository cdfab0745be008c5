#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1,
// made with the openssl command line when a test starts.

#include <string>

namespace pelvarok::testing {

struct TestCertificates {
  std::string root_pem;          // the authority's certificate, to trust
  std::string server_cert_path;  // PEM: certificate for IP 127.0.0.1
  std::string server_key_path;   // PEM: its private key
};

// Writes the files into dir; throws when openssl fails.
TestCertificates make_test_certificates(const std::string& dir);

}  // namespace pelvarok::testing
