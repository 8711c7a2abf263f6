// SIGINT, SIGTERM and SIGHUP to the real morvane-run in each phase of a run: waiting for a GDB
// client, halted under GDB, in a GDB continue, running on its own. Each ends the run within
// seconds with the signal's exit status, and leaves no output folder and no staging folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "process.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::Result;
using testing::TestFolder;

// Generous bounds, so a loaded machine never makes them fail: the run announces each phase
// within seconds, and ends within a second of the signal.
constexpr auto phase_limit = 30s;
constexpr auto end_limit = 5s;

// Waits until `ready` holds, looking every 10 ms; false when the limit passed first.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + phase_limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The staging folder's sample file has rows: the core is running.
bool samples_flowing(const TestFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::filesystem::path samples = entry.path() / "samples.csv";
    std::error_code error;
    if (entry.path().filename().string().starts_with(".out.partial-") &&
        std::filesystem::file_size(samples, error) > 0 && !error) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> announced_port(const Child& run) {
  std::smatch port;
  const std::string err = run.err_so_far();
  if (std::regex_search(err, port, std::regex("waiting for a client on 127\\.0\\.0\\.1:([0-9]+)"))) {
    return port[1].str();
  }
  return std::nullopt;
}

// A client that connects and says nothing, as GDB at its prompt with the core halted.
class SilentClient {
 public:
  explicit SilentClient(const std::string& port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentClient() { ::close(fd_); }
  SilentClient(const SilentClient&) = delete;
  SilentClient& operator=(const SilentClient&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

enum class Phase { WaitingForAClient, HaltedUnderGdb, InAGdbContinue, Running };

struct SignalCase {
  std::string name;
  Phase phase;
  int signal;
  int exit_status;
  std::string signal_name;
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, EndsTheRunWithinSecondsWithItsStatusAndLeavesNoFolder) {
  const SignalCase& c = GetParam();
  TestFolder folder;
  std::vector<std::string> args = {"--image", MORVANE_IMAGE, "--duration", "1000", "--no-plots", "--out", "out"};
  if (c.phase != Phase::Running) {
    args.insert(args.end(), {"--gdb", "0"});
  }
  Child run(MORVANE_RUN_BINARY, args, folder.path());

  std::optional<SilentClient> silent;
  std::optional<Child> gdb;
  if (c.phase == Phase::Running) {
    ASSERT_TRUE(wait_until([&] { return samples_flowing(folder); })) << "no samples came: " << run.err_so_far();
  } else {
    std::optional<std::string> port;
    ASSERT_TRUE(wait_until([&] { return (port = announced_port(run)).has_value(); }))
        << "no port announced: " << run.err_so_far();
    if (c.phase == Phase::HaltedUnderGdb) {
      silent.emplace(*port);
      ASSERT_TRUE(silent->connected());
      ASSERT_TRUE(wait_until([&] { return run.err_so_far().find("client connected") != std::string::npos; }))
          << "the client was never taken: " << run.err_so_far();
    } else if (c.phase == Phase::InAGdbContinue) {
      gdb.emplace("/usr/bin/env",
                  std::vector<std::string>{"gdb-multiarch", "-nx", "-batch", "-ex", "target remote 127.0.0.1:" + *port,
                                           "-ex", "continue", MORVANE_IMAGE},
                  folder.path());
      ASSERT_TRUE(wait_until([&] { return samples_flowing(folder); }))
          << "the core never ran under GDB: " << run.err_so_far();
    }
  }

  run.send_signal(c.signal);
  const std::optional<Result> result = run.wait_for(end_limit);
  ASSERT_TRUE(result) << "still running " << end_limit.count() << " s after " << c.signal_name << ": "
                      << run.err_so_far();
  EXPECT_EQ(result->exit_code, c.exit_status) << result->err;
  EXPECT_NE(result->err.find("morvane-run: stopped by " + c.signal_name + "; nothing written\n"), std::string::npos)
      << result->err;
  EXPECT_TRUE(result->out.empty()) << result->out;
  EXPECT_EQ(testing::files_under(folder.path()), std::set<std::string>{});  // no output, no staging folder
  if (gdb) {
    const std::optional<Result> client = gdb->wait_for(end_limit);
    ASSERT_TRUE(client) << "GDB did not end with the run";
    EXPECT_NE(client->out.find("Program terminated with signal " + c.signal_name), std::string::npos)
        << client->out << client->err;
  }
}

std::vector<SignalCase> every_phase_and_signal() {
  const std::pair<Phase, std::string> phases[] = {{Phase::WaitingForAClient, "WaitingForAClient"},
                                                  {Phase::HaltedUnderGdb, "HaltedUnderGdb"},
                                                  {Phase::InAGdbContinue, "InAGdbContinue"},
                                                  {Phase::Running, "Running"}};
  struct Signal {
    int number;
    int exit_status;
    std::string name;
  };
  const Signal signals[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  std::vector<SignalCase> cases;
  for (const auto& [phase, phase_name] : phases) {
    for (const Signal& signal : signals) {
      cases.push_back({phase_name + signal.name, phase, signal.number, signal.exit_status, signal.name});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, StopSignal, ::testing::ValuesIn(every_phase_and_signal()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::run
