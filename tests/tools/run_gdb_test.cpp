// morvane-run --gdb with gdb-multiarch as the client: after a detach the image runs on for the
// rest of the duration, a kill ends the run, and the outputs cover what ran either way.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "process.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using nlohmann::json;
using testing::Child;
using testing::Result;
using testing::TestFolder;

// Starts morvane-run waiting for GDB on a free port, runs a batch of GDB commands against it and
// returns what morvane-run printed when it ended.
Result debugged_run(const TestFolder& folder, const std::vector<std::string>& commands) {
  Child run(MORVANE_RUN_BINARY,
            {"--image", MORVANE_IMAGE, "--gdb", "0", "--duration", "0.05", "--json", "--no-plots", "--out", "out"},
            folder.path());
  std::smatch port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string err;
  while (!std::regex_search(err = run.err_so_far(), port, std::regex("waiting for a client on 127\\.0\\.0\\.1:([0-9]+)"))) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no port announced: " << err;
      return run.wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> gdb = {"gdb-multiarch", "-nx", "-batch", "-ex", "target remote 127.0.0.1:" + port[1].str()};
  for (const std::string& command : commands) {
    gdb.insert(gdb.end(), {"-ex", command});
  }
  gdb.emplace_back(MORVANE_IMAGE);
  const Result client = testing::run_process("/usr/bin/env", gdb, folder.path());
  EXPECT_EQ(client.exit_code, 0) << client.out << client.err;
  return run.wait();
}

TEST(GdbSession, AfterADetachTheImageRunsOnForTheRestOfTheDuration) {
  TestFolder folder;
  // Stop in the middle of the first sample's handler, then let go.
  const Result result = debugged_run(folder, {"break ADC_IRQHandler", "continue", "stepi", "stepi", "delete", "detach"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const json s = json::parse(result.out);
  EXPECT_EQ(s["ended"], "time up");
  EXPECT_NEAR(s["seconds"].get<double>(), 0.05, 1e-6);
  EXPECT_GT(s["samples"].get<int>(), 400);
  EXPECT_EQ(s["sample_rings"]["matched"], s["sample_rings"]["compared"]);
  EXPECT_GT(s["sample_rings"]["compared"].get<int>(), 400);
  EXPECT_EQ(s["host_model"]["matched"], s["host_model"]["compared"]);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "samples.csv"));
}

TEST(GdbSession, AKillEndsTheRunAndKeepsWhatRan) {
  TestFolder folder;
  const Result result = debugged_run(folder, {"break ADC_IRQHandler", "continue", "continue", "kill"});
  EXPECT_EQ(result.exit_code, 1) << result.err;  // it did not run to its end
  const json s = json::parse(result.out);
  EXPECT_EQ(s["ended"], "killed from GDB");
  EXPECT_EQ(s["end"]["reason"], "killed");
  EXPECT_LT(s["seconds"].get<double>(), 0.05);
  EXPECT_GE(s["samples"].get<int>(), 1);  // the first handler run completed before the second stop
  for (const char* file : {"samples.csv", "outputs.wav", "signals.vcd"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / file)) << file;
  }
}

}  // namespace
}  // namespace morvane::run
