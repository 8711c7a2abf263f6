// serve_gdb: the GDB server on a loopback TCP socket, debugging a vboard::Board.
#include "gdb/gdb_server.h"

#include "gdb/server.h"
#include "gdb/tcp.h"
#include "platform/device.h"

namespace vboard {
namespace {

// The board as the server's Target. Watchpoints are offered on the SRAM only: it is where
// the image keeps its variables, and the only memory the board watches.
class BoardTarget final : public gdb::Target {
 public:
  explicit BoardTarget(Board& board) : board_(board) {}

  std::uint32_t reg(CoreReg r) const override { return board_.reg(r); }
  void set_reg(CoreReg r, std::uint32_t value) override { board_.set_reg(r, value); }
  bool peek(std::uint32_t address, std::span<std::uint8_t> out) const override {
    return board_.peek(address, out);
  }
  bool poke(std::uint32_t address, std::span<const std::uint8_t> bytes) override {
    return board_.poke(address, bytes);
  }
  void set_breakpoint(std::uint32_t address, bool enabled) override {
    board_.set_breakpoint(address, enabled);
  }
  bool set_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind,
                      bool enabled) override {
    const std::uint64_t last = std::uint64_t{address} + length - 1;
    if (length == 0 || address < SRAM1_BASE || last > SRAM_END) {
      return false;
    }
    board_.set_watchpoint(address, length, kind, enabled);
    return true;
  }
  std::optional<WatchHit> last_watch() const override { return board_.last_watch(); }
  Stop run_cycles(Cycles budget) override { return board_.run_cycles(budget); }
  Stop step() override { return board_.step(); }

 private:
  Board& board_;
};

}  // namespace

GdbSessionEnd serve_gdb(Board& board, std::uint16_t port, std::ostream& log) {
  gdb::TcpConnection connection(gdb::accept_one_client(port, log));
  log << "gdb: client connected" << std::endl;
  BoardTarget target(board);
  return gdb::serve_client(target, connection, log);
}

}  // namespace vboard
