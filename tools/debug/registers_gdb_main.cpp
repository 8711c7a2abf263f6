// morvane-gdb-registers: writes a GDB command file that names the debug registers as convenience
// variables ($DEMCR, $DWT_CYCCNT, ...) with their values from the platform layer, so GDB scripts
// (tools/debug/time_handler.py) use the same facts as the firmware and the board.
#include <cstddef>
#include <cstdint>
#include <iostream>

#include "platform/cortex_m4.h"
#include "platform/device.h"
#include "staged_file.h"

namespace {

struct Fact {
  const char* name;
  std::uint32_t value;
};

constexpr Fact facts[] = {
    {"DEMCR", CoreDebug_BASE + offsetof(CoreDebug_Type, DEMCR)},
    {"DEMCR_TRCENA", CoreDebug_DEMCR_TRCENA},
    {"DWT_CTRL", DWT_BASE + offsetof(DWT_Type, CTRL)},
    {"DWT_CTRL_CYCCNTENA", DWT_CTRL_CYCCNTENA},
    {"DWT_CYCCNT", DWT_BASE + offsetof(DWT_Type, CYCCNT)},
    {"DBGMCU_APB1FZ", DBGMCU_BASE + offsetof(DBGMCU_TypeDef, APB1FZ)},
    {"DBGMCU_APB1FZ_DBG_TIM5_STOP", DBGMCU_APB1FZ_DBG_TIM5_STOP},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvane-gdb-registers OUTPUT.gdb\n";
    return 2;
  }
  return morvane::debug_files::write_staged(argv[1], "morvane-gdb-registers", [](std::ostream& out) {
    out << "# The debug registers by name, from the platform layer (written by morvane-gdb-registers).\n";
    for (const Fact& f : facts) out << "set $" << f.name << " = 0x" << std::hex << f.value << '\n';
  });
}
