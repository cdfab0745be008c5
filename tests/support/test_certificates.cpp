/*
 * Builds a two-level chain in three openssl runs: a self-signed root, a server key with its
 * request, and the root's signature on that request. Each run needs the files of those before it,
 * and the first failure throws. The result holds the root as text but the server's files as paths,
 * so dir must outlast their use.
 */
#include "support/test_certificates.hpp"

#include <stdexcept>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

TestCertificates make_test_certificates(const std::string& dir) {
  const std::string ca_key = dir + "/ca.key", ca_pem = dir + "/ca.pem";
  const std::string key = dir + "/server.key", csr = dir + "/server.csr", pem = dir + "/server.pem";
  const std::string ext = dir + "/server.ext";
  // TLS clients match an IP address against subjectAltName, so the common name alone would not do.
  write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  auto must = [](const std::vector<std::string>& argv) {
    if (run_program(argv) != 0) throw std::runtime_error("openssl failed: " + argv[1]);
  };
  must({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Pelvarok Test Root", "-addext",
        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  must({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
        "-out", csr, "-subj", "/CN=127.0.0.1"});
  must({"openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
        "-days", "2", "-extfile", ext});
  return TestCertificates{read_file(ca_pem), pem, key};
}

}  // namespace pelvarok::testing
