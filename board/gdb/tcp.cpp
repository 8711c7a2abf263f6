// The GDB server's transport over a loopback TCP socket.
#include "gdb/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vboard::gdb {
namespace {

std::runtime_error socket_error(const std::string& what) {
  return std::runtime_error("gdb server: " + what + ": " + std::strerror(errno));
}

}  // namespace

TcpConnection::~TcpConnection() { ::close(fd_); }

std::optional<std::size_t> TcpConnection::receive(std::span<std::uint8_t> buffer,
                                                  int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready == 0 || (ready < 0 && errno == EINTR)) {
    return std::size_t{0};
  }
  if (ready < 0) {
    return std::nullopt;
  }
  const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (count < 0 && errno == EINTR) {
    return std::size_t{0};
  }
  if (count <= 0) {
    return std::nullopt;  // orderly close or a reset
  }
  return static_cast<std::size_t>(count);
}

bool TcpConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a client that vanished must end the session, not the whole process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

Listener::Listener(std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (fd_ < 0) {
    throw socket_error("cannot create a socket");
  }
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::runtime_error error = socket_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    ::close(fd_);
    throw error;
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() { ::close(fd_); }

std::optional<int> Listener::accept(int timeout_ms) {
  // The wait is the poll's, which a signal always cuts short (accept itself is restarted after
  // a handler); the listening socket does not block, so a client that gave up in between
  // leaves nothing to wait for.
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0 && errno != EINTR) {
    throw socket_error("cannot wait for a client");
  }
  if (ready <= 0) {
    return std::nullopt;
  }
  const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) {
      return std::nullopt;
    }
    throw socket_error("cannot accept a client");
  }
  // Packets are small and answered one by one: send each at once.
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return client;
}

bool Listener::pending() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace vboard::gdb
