// Low-layer DAC calls: channel set-up and switching a channel on.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Channel encoding. Bit 4 is the offset of the channel's fields in DAC_CR (0 or 16) and bits
// 1..0 its software-trigger bit; the upper nibbles give the word offsets of its holding
// registers from DHR12R1 (bits 19..16: 12-bit right, 23..20: 12-bit left, 27..24: 8-bit right)
// and of its output register from DOR1 (bits 31..28).
namespace ll {
inline constexpr std::uint32_t dac_cr_offset_Msk = 0x10U;
}  // namespace ll

inline constexpr std::uint32_t LL_DAC_CHANNEL_1 = 0x02100001U;
inline constexpr std::uint32_t LL_DAC_CHANNEL_2 = 0x15430012U;
static_assert((LL_DAC_CHANNEL_2 & ll::dac_cr_offset_Msk) == DAC_CR_CH2_OFFSET);

// LL_DAC_InitTypeDef values, as channel 1's fields of DAC_CR hold them.
inline constexpr std::uint32_t LL_DAC_TRIG_SOFTWARE = DAC_CR_TSEL_SOFTWARE << DAC_CR_TSEL1_Pos;
inline constexpr std::uint32_t LL_DAC_WAVE_AUTO_GENERATION_NONE = 0U;         // WAVE = 0
inline constexpr std::uint32_t LL_DAC_OUTPUT_BUFFER_ENABLE = 0U;              // BOFF clear
static_assert(LL_DAC_TRIG_SOFTWARE == 0x38U);

struct LL_DAC_InitTypeDef {
  std::uint32_t TriggerSource;             // LL_DAC_TRIG_*
  std::uint32_t WaveAutoGeneration;        // LL_DAC_WAVE_AUTO_GENERATION_*
  std::uint32_t WaveAutoGenerationConfig;  // noise mask or triangle amplitude, with a wave only
  std::uint32_t OutputBuffer;              // LL_DAC_OUTPUT_BUFFER_*
};

namespace ll {
constexpr std::uint32_t dac_cr_offset(std::uint32_t channel) { return channel & dac_cr_offset_Msk; }
}  // namespace ll

// Sets up a channel while it is off; an enabled channel is left as it is and ERROR returned.
// The channel's enable and trigger-enable bits are not touched.
[[gnu::always_inline]] inline ErrorStatus LL_DAC_Init(DAC_TypeDef* DACx, std::uint32_t DAC_Channel, const LL_DAC_InitTypeDef* DAC_InitStruct) {
  const std::uint32_t offset = ll::dac_cr_offset(DAC_Channel);
  if ((DACx->CR & (DAC_CR_EN1 << offset)) != 0U) {
    return ERROR;
  }
  const LL_DAC_InitTypeDef& init = *DAC_InitStruct;
  std::uint32_t fields = DAC_CR_TSEL1 | DAC_CR_WAVE1 | DAC_CR_BOFF1;
  std::uint32_t value = init.TriggerSource | init.WaveAutoGeneration | init.OutputBuffer;
  if (init.WaveAutoGeneration != LL_DAC_WAVE_AUTO_GENERATION_NONE) {
    fields |= DAC_CR_MAMP1;
    value |= init.WaveAutoGenerationConfig;
  }
  ll::modify(DACx->CR, fields << offset, value << offset);
  return SUCCESS;
}

inline void LL_DAC_Enable(DAC_TypeDef* DACx, std::uint32_t DAC_Channel) {
  ll::set_bits(DACx->CR, DAC_CR_EN1 << ll::dac_cr_offset(DAC_Channel));
}
