// The system module's interface: the reset-time set-up of the core and the recorded core clock.
#pragma once

#include <cstdint>

extern "C" {
// Core (HCLK) frequency in Hz; 16 MHz from reset, set by the clock set-up.
// (The check below mistakes this declaration for a definition with a dynamic initialiser.)
extern std::uint32_t SystemCoreClock;  // NOLINT(bugprone-dynamic-static-initializers)
// Grants FPU access and sets the vector table base. Called by the reset handler only.
void SystemInit();
}
