// The real gdb-multiarch against the server over TCP, with a scripted machine behind it: GDB
// accepts our target description and reads and writes registers and memory through it.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "fake_target.h"
#include "gdb/server.h"
#include "gdb/tcp.h"
#include "gdb_client.h"

namespace vboard::gdb {
namespace {

using testing::FakeTarget;

class GdbAgainstScriptedTarget : public ::testing::Test {
 protected:
  GdbAgainstScriptedTarget() {
    target.set_reg(CoreReg::PC, FakeTarget::ram_base + 0x100);
    target.set_reg(CoreReg::SP, FakeTarget::ram_base + 0x800);
    target.set_reg(CoreReg::XPSR, 0x01000000);  // Thumb state, as a Cortex-M always is
    target.set_reg(CoreReg::MSP, FakeTarget::ram_base + 0x800);
    target.set_reg(CoreReg::CONTROL, 0x4);  // FPU context active
    // s2 = 1.5f, s3 = -2.0f: d1 overlays them.
    target.set_reg(static_cast<CoreReg>(static_cast<unsigned>(CoreReg::S0) + 2), 0x3fc00000);
    target.set_reg(static_cast<CoreReg>(static_cast<unsigned>(CoreReg::S0) + 3), 0xc0000000);
    target.ram[0x10] = 0x5a;
  }

  // Serves one client on a free port while gdb runs the commands.
  testing::GdbRun debug(const std::vector<std::string>& commands) {
    Listener listener(0);
    std::thread server([&] {
      const std::optional<int> client = listener.accept(30'000);  // as long as gdb may take
      if (client) {
        TcpConnection connection(*client);
        end = serve_client(target, connection, log);
      }
    });
    auto run = testing::run_gdb("", listener.port(), commands, 30);
    server.join();
    return run;
  }

  FakeTarget target;
  std::ostringstream log;
  std::optional<GdbSessionEnd> end;
};

TEST_F(GdbAgainstScriptedTarget, GdbShowsTheSystemAndFloatingPointRegisters) {
  const auto run = debug({"info registers xpsr msp control", "p $s2", "p $s3", "p/x $d1", "detach"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("xpsr           0x1000000"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("msp            0x20000800"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("control        0x4"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("= 1.5"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("= -2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0xc00000003fc00000"), std::string::npos) << run.output;
  EXPECT_EQ(end, GdbSessionEnd::Detached);
}

TEST_F(GdbAgainstScriptedTarget, GdbWritesReachTheRegistersAndTheMemory) {
  const auto run = debug({"set $r3 = 0x1234", "set $s5 = 0.25", "set var *(unsigned*)0x20000020 = 0xcafef00d",
                          "x/1xb 0x20000010", "detach"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("0x20000010:\t0x5a"), std::string::npos) << run.output;
  EXPECT_EQ(target.reg(CoreReg::R3), 0x1234u);
  EXPECT_EQ(target.reg(static_cast<CoreReg>(static_cast<unsigned>(CoreReg::S0) + 5)), 0x3e800000u);
  EXPECT_EQ(target.ram[0x20], 0x0d);
  EXPECT_EQ(target.ram[0x23], 0xca);
}

TEST_F(GdbAgainstScriptedTarget, UnreadableMemoryIsAnErrorInGdbNotAFailureOfTheServer) {
  const auto run = debug({"x/4xb 0x30000000", "x/1xb 0x20000010", "detach"});
  EXPECT_NE(run.output.find("Cannot access memory at address 0x30000000"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("0x20000010:\t0x5a"), std::string::npos) << run.output;
  EXPECT_EQ(end, GdbSessionEnd::Detached);
}

TEST_F(GdbAgainstScriptedTarget, KillEndsTheSessionAsKilled) {
  debug({"kill"});
  EXPECT_EQ(end, GdbSessionEnd::Killed);
}

}  // namespace
}  // namespace vboard::gdb
