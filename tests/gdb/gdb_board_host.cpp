// Test-only host for the GDB tests: loads the image into a Board with a 50 Hz sine on PA1,
// serves one GDB client, and after a detach lets the image run on and reports how the DAC
// record grew. Usage: gdb_board_host IMAGE [PORT [RUN_ON_SECONDS]]
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "engine/board.h"
#include "gdb/gdb_server.h"

namespace {

const char* name_of(vboard::GdbSessionEnd end) {
  switch (end) {
    case vboard::GdbSessionEnd::Detached:
      return "detached";
    case vboard::GdbSessionEnd::Killed:
      return "killed";
    case vboard::GdbSessionEnd::Disconnected:
      return "disconnected";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: gdb_board_host IMAGE [PORT [RUN_ON_SECONDS]]\n";
    return 2;
  }
  try {
    const auto port = static_cast<std::uint16_t>(argc > 2 ? std::stoul(argv[2]) : 0);
    const double run_on = argc > 3 ? std::stod(argv[3]) : 0.05;
    vboard::Board board(vboard::ElfImage::load(argv[1]));
    board.set_input(vboard::AnalogPin::PA1, [](double t) {
      constexpr double two_pi = 6.283185307179586;
      return 1.65 + 1.0 * std::sin(two_pi * 50.0 * t);
    });
    board.set_input(vboard::AnalogPin::PA2, [](double) { return 1.0; });
    const vboard::GdbSessionEnd end = vboard::serve_gdb(board, port, std::cerr);
    std::cout << "session: " << name_of(end) << std::endl;
    if (end == vboard::GdbSessionEnd::Detached) {
      const std::size_t before = board.dac(1).size();
      board.run_for(run_on);
      std::cout << "dac1 changes: " << before << " at detach, " << board.dac(1).size() << " after "
                << run_on << " s more" << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "gdb_board_host: " << e.what() << "\n";
    return 1;
  }
}
