// Starts a GDB server program (the run command or the test host) as a child process, learns
// its port from its log line and collects everything it prints, all within time limits.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../sanitizer_report.h"

namespace vboard::gdb::testing {

class ServerProcess {
 public:
  // Runs argv (argv[0] is the program's path) with stdout and stderr on one pipe.
  explicit ServerProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> args;
      args.reserve(argv.size() + 1);
      for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
      }
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~ServerProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The port of "gdb: waiting for a client on 127.0.0.1:PORT", once it is printed.
  std::optional<unsigned> port(std::chrono::seconds limit = std::chrono::seconds(30)) {
    static const std::regex line("waiting for a client on 127\\.0\\.0\\.1:([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::smatch match;
      if (std::regex_search(output_, match, line)) {
        return static_cast<unsigned>(std::stoul(match[1]));
      }
      if (!read_some(deadline)) {
        return std::nullopt;
      }
    }
  }

  // Waits for the program to end (killing it past the limit); nullopt if it had to be killed
  // or did not exit normally.
  std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_some(deadline)) {
    }
    if (pid_ <= 0) {
      return std::nullopt;
    }
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
    }
    ::waitpid(pid_, &status, 0);
    status_ = status;
    EXPECT_FALSE(morvane::testing::holds_sanitizer_report(output_)) << output_;
    if (!WIFEXITED(status)) {
      return std::nullopt;
    }
    return WEXITSTATUS(status);
  }

  const std::string& output() const { return output_; }

 private:
  // Reads what is available before the deadline; false at end of output or past the deadline.
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0) {
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t count = ::read(out_, buffer, sizeof buffer);
    if (count <= 0) {
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> status_;
  std::string output_;
};

}  // namespace vboard::gdb::testing
