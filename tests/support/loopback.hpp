#pragma once
// TCP on 127.0.0.1 for test peers: a listening socket on a port the system
// picks, a port free to hand to a program that listens itself, and a probe
// whether something accepts on a port. A peer may also listen on an address of
// a network the test made itself (a veth pair into a network namespace).

#include <cstdint>

namespace pelvarok::testing {

struct LoopbackListener {
  int fd = -1;             // -1 when socket, bind or listen failed
  std::uint16_t port = 0;  // the port the system chose
};

// A listening socket (close-on-exec) on 127.0.0.1 at a port the system chose.
LoopbackListener listen_on_loopback(int backlog);

// The same on another IPv4 address of this computer (dotted quad); fd -1 when it cannot.
LoopbackListener listen_on_ipv4(const char* address, int backlog);

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_loopback_port();

// Whether a connection to 127.0.0.1:port is accepted.
bool loopback_accepts(std::uint16_t port);

}  // namespace pelvarok::testing
