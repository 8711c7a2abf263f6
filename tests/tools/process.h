// Runs a program as a child with its standard output and error captured, for the tests of the
// command-line tools: to completion, or in the background while the test talks to it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../sanitizer_report.h"
#include "test_folder.h"

namespace morvane::run::testing {

struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using Environment = std::vector<std::pair<std::string, std::string>>;

class Child {
 public:
  // `environment`: variables set for the child on top of this process's.
  Child(const std::string& program, std::vector<std::string> args, const std::filesystem::path& cwd,
        const Environment& environment = {})
      : pid_(spawn(program, std::move(args), cwd, environment, capture_.path())) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);  // a test that failed half-way must not leave its child behind
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // What the child has written to standard error so far.
  std::string err_so_far() const { return slurp(capture_ / "stderr"); }

  Result wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return ended(status);
  }
  // The result when the child ends within `limit`; nullopt when it is still running.
  std::optional<Result> wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended(status);
  }
  void send_signal(int number) const { ::kill(pid_, number); }

 private:
  Result ended(int status) {
    pid_ = -1;
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(capture_ / "stdout"), slurp(capture_ / "stderr")};
    EXPECT_FALSE(morvane::testing::holds_sanitizer_report(result.err)) << result.err;
    return result;
  }

  // `environment`: variables set for the child on top of this process's.
  static pid_t spawn(const std::string& program, std::vector<std::string> args, const std::filesystem::path& cwd,
                     const Environment& environment, const std::filesystem::path& capture) {
    const auto out = capture / "stdout";
    const auto err = capture / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (out_fd < 0 || err_fd < 0 || null_fd < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(out_fd, 1) < 0 ||
          ::dup2(err_fd, 2) < 0 || ::dup2(null_fd, 0) < 0) {
        ::_exit(126);
      }
      for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& arg : args) {
        argv.push_back(arg.data());
      }
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  TestFolder capture_;  // before pid_: the child writes into it from the start
  pid_t pid_;
};

inline Result run_process(const std::string& program, std::vector<std::string> args, const std::filesystem::path& cwd,
                          const Environment& environment = {}) {
  return Child(program, std::move(args), cwd, environment).wait();
}

}  // namespace morvane::run::testing
