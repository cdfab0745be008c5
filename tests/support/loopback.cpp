/*
 * Opens, finds and probes IPv4 TCP ports for test peers. Binding to port 0 lets the system choose,
 * and getsockname then tells which port it chose. Each failure path closes the socket it opened
 * and answers with a default listener, port 0 or false.
 */
#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelvarok::testing {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Address and port go into the structure in network byte order; bind_any_port turns the port
  // back with ntohs.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Binds fd to 127.0.0.1 at a port the system chooses; answers that port, 0 on failure.
std::uint16_t bind_any_port(int fd) {
  sockaddr_in addr = loopback_address(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  // bind leaves addr as it was, still with port 0, so the chosen port has to be read back.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

LoopbackListener listen_on_ipv4(const char* address, int backlog) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // inet_pton gives 1 only for a valid dotted quad; host names end here. The port stays 0 from the
  // initialiser.
  if (::inet_pton(AF_INET, address, &addr.sin_addr) != 1) return {};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, ntohs(addr.sin_port)};
}

LoopbackListener listen_on_loopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const std::uint16_t port = bind_any_port(fd);
  // Port 0 can stand for failure, since a bound socket never reports it.
  if (port == 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, port};
}

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The socket never listens, so closing it leaves no connection that could hold the port.
  const std::uint16_t port = bind_any_port(fd);
  ::close(fd);
  return port;
}

bool loopback_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in addr = loopback_address(port);
  // The kernel completes the handshake for a listening socket, so this can succeed before the peer
  // calls accept.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace pelvarok::testing
