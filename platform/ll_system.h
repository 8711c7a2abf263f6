// Low-layer system calls: the flash wait states and the regulator's voltage scale.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Flash wait states (FLASH_ACR.LATENCY).
inline constexpr std::uint32_t LL_FLASH_LATENCY_5 = 5U << FLASH_ACR_LATENCY_Pos;
// Regulator voltage scale 1, the one that allows 168 MHz (PWR_CR.VOS).
inline constexpr std::uint32_t LL_PWR_REGU_VOLTAGE_SCALE1 = PWR_CR_VOS;

static_assert(LL_PWR_REGU_VOLTAGE_SCALE1 == 0x4000U);

// Writes only the LATENCY field: prefetch and caches keep their state.
inline void LL_FLASH_SetLatency(std::uint32_t Latency) { ll::modify(FLASH->ACR, FLASH_ACR_LATENCY, Latency); }

// The wait states the flash interface applies; it may lag a change for a few cycles.
inline std::uint32_t LL_FLASH_GetLatency() { return FLASH->ACR & FLASH_ACR_LATENCY; }

// Needs the PWR interface clock on, else the write is lost.
inline void LL_PWR_SetRegulVoltageScaling(std::uint32_t VoltageScaling) {
  ll::modify(PWR->CR, PWR_CR_VOS, VoltageScaling);
}
