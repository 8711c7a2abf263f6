// A bare remote-protocol client for the tests that GDB itself would never send: bad checksums,
// malformed hex, a connection dropped in the middle of a packet. Every read has a time limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "gdb/rsp.h"

namespace vboard::gdb::testing {

class RawClient {
 public:
  explicit RawClient(unsigned port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // As GDB does: a lone '+' must not hold back the next request until the server's delayed
    // acknowledgement arrives.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  void send_raw(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Bytes received until `enough` says so or the limit passes.
  template <typename Enough>
  std::string receive_until(Enough enough, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!enough(inbox_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char buffer[4096];
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) {
        break;
      }
      inbox_.append(buffer, static_cast<std::size_t>(count));
    }
    std::string got = std::move(inbox_);
    inbox_.clear();
    return got;
  }

  // Everything up to and including the next complete packet ("+$body#cs"), or what came
  // before the limit.
  std::string receive_packet(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return receive_until(
        [](const std::string& s) {
          const auto hash = s.find('#', s.find('$'));
          return s.find('$') != std::string::npos && hash != std::string::npos && s.size() >= hash + 3;
        },
        limit);
  }

  // Sends the body framed, returns the reply's body; nullopt unless the request was
  // acknowledged and a well-formed reply came.
  std::optional<std::string> exchange(std::string_view body) {
    send_raw(rsp::frame(body));
    const std::string got = receive_packet();
    const auto dollar = got.find('$');
    const auto hash = got.rfind('#');
    if (got.empty() || got[0] != '+' || dollar != 1 || hash == std::string::npos) {
      return std::nullopt;
    }
    send_raw("+");
    return got.substr(dollar + 1, hash - dollar - 1);
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string inbox_;
};

}  // namespace vboard::gdb::testing
