// The core's registers as a debugger names them: GDB's M-profile order.
#pragma once

namespace vboard {

enum class CoreReg : unsigned {
  R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, SP, LR, PC, XPSR,
  MSP, PSP, PRIMASK, BASEPRI, FAULTMASK, CONTROL,
  S0, S31 = S0 + 31, FPSCR,
};

}  // namespace vboard
