// The GDB server's transport: a loopback TCP listener that takes one client, and the
// Connection over its socket.
#pragma once

#include <cstdint>
#include <optional>

#include "gdb/server.h"

namespace vboard::gdb {

// A connected client socket, closed when it goes out of scope.
class TcpConnection final : public Connection {
 public:
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  std::optional<std::size_t> receive(std::span<std::uint8_t> buffer, int timeout_ms) override;
  bool send(std::string_view bytes) override;

 private:
  int fd_;
};

// A socket listening on 127.0.0.1 only: never reachable from another machine.
class Listener {
 public:
  // Port 0 asks the system for a free port. Throws std::runtime_error when the port cannot be
  // bound.
  explicit Listener(std::uint16_t port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits up to timeout_ms for the next client and returns its connected socket; nullopt when
  // none came in time or a signal cut the wait short.
  std::optional<int> accept(int timeout_ms);
  // True when a client is waiting to be accepted (does not wait).
  bool pending() const;

 private:
  int fd_;
  std::uint16_t port_;
};


}  // namespace vboard::gdb
