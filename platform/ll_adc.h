// Low-layer converter calls: set-up of ADC1/ADC2 and their common block, switching on, and the
// end-of-conversion interrupt.
#pragma once

#include <cstdint>

#include "device.h"
#include "ll_common.h"

// Channel encoding: bits 4..0 the channel number; bits 24..20 the position of the channel's
// 3-bit sampling-time field; bit 25 set when that field is in SMPR2 (channels 0..9), clear for
// SMPR1 (channels 10..18).
namespace ll {
inline constexpr std::uint32_t adc_channel_number_Msk = 0x1FU;
inline constexpr std::uint32_t adc_channel_smp_pos_Pos = 20U;
inline constexpr std::uint32_t adc_channel_smp_pos_Msk = 0x1FU << adc_channel_smp_pos_Pos;
inline constexpr std::uint32_t adc_channel_in_smpr2 = 1U << 25;

// Encoding of channels 0..9, whose sampling time is in SMPR2.
constexpr std::uint32_t adc_channel(std::uint32_t number) {
  return number | ((3U * number) << adc_channel_smp_pos_Pos) | adc_channel_in_smpr2;
}

// Rank encoding: bits 9..8 the sequence register counted from SQR1 (2 = SQR3), bits 4..0 the
// position of the rank's 5-bit channel field in it.
inline constexpr std::uint32_t adc_rank_register_Pos = 8U;
inline constexpr std::uint32_t adc_rank_register_Msk = 0x3U << adc_rank_register_Pos;
inline constexpr std::uint32_t adc_rank_field_pos_Msk = 0x1FU;
}  // namespace ll

inline constexpr std::uint32_t LL_ADC_CHANNEL_1 = ll::adc_channel(1U);
inline constexpr std::uint32_t LL_ADC_CHANNEL_2 = ll::adc_channel(2U);
static_assert(LL_ADC_CHANNEL_1 == 0x02300001U && LL_ADC_CHANNEL_2 == 0x02600002U);

inline constexpr std::uint32_t LL_ADC_REG_RANK_1 = (2U << ll::adc_rank_register_Pos) | ADC_SQR3_SQ1_Pos;
static_assert(LL_ADC_REG_RANK_1 == 0x200U);

// LL_ADC_InitTypeDef values.
inline constexpr std::uint32_t LL_ADC_RESOLUTION_12B = 0U << ADC_CR1_RES_Pos;
inline constexpr std::uint32_t LL_ADC_DATA_ALIGN_RIGHT = 0U;     // ADC_CR2_ALIGN clear
inline constexpr std::uint32_t LL_ADC_SEQ_SCAN_DISABLE = 0U;     // ADC_CR1_SCAN clear

// LL_ADC_REG_InitTypeDef values. A trigger source carries its selection (EXTSEL) and a
// default edge (EXTEN); LL_ADC_REG_Init keeps only the selection.
inline constexpr std::uint32_t LL_ADC_REG_TRIG_EXT_RISING = ADC_CR2_EXTEN_RISING << ADC_CR2_EXTEN_Pos;
inline constexpr std::uint32_t LL_ADC_REG_TRIG_SOFTWARE = 0U;
inline constexpr std::uint32_t LL_ADC_REG_TRIG_EXT_TIM5_CH1 = (ADC_CR2_EXTSEL_TIM5_CC1 << ADC_CR2_EXTSEL_Pos) | LL_ADC_REG_TRIG_EXT_RISING;
static_assert(LL_ADC_REG_TRIG_EXT_TIM5_CH1 == 0x1A000000U && LL_ADC_REG_TRIG_EXT_RISING == 0x10000000U);
inline constexpr std::uint32_t LL_ADC_REG_SEQ_SCAN_DISABLE = 0U << ADC_SQR1_L_Pos;  // one rank
inline constexpr std::uint32_t LL_ADC_REG_SEQ_DISCONT_DISABLE = 0U;                 // ADC_CR1_DISCEN clear
inline constexpr std::uint32_t LL_ADC_REG_CONV_SINGLE = 0U;                         // ADC_CR2_CONT clear
inline constexpr std::uint32_t LL_ADC_REG_DMA_TRANSFER_NONE = 0U;                   // ADC_CR2_DMA, _DDS clear

// LL_ADC_CommonInitTypeDef values, in place in ADC_CCR.
inline constexpr std::uint32_t LL_ADC_CLOCK_SYNC_PCLK_DIV4 = 1U << ADC_CCR_ADCPRE_Pos;
inline constexpr std::uint32_t LL_ADC_MULTI_DUAL_REG_SIMULT = ADC_CCR_MULTI_DUAL_REG_SIMULT << ADC_CCR_MULTI_Pos;
inline constexpr std::uint32_t LL_ADC_MULTI_REG_DMA_EACH_ADC = 0U;        // ADC_CCR_DMA, _DDS clear
inline constexpr std::uint32_t LL_ADC_MULTI_TWOSMP_DELAY_5CYCLES = 0U << ADC_CCR_DELAY_Pos;
static_assert(LL_ADC_CLOCK_SYNC_PCLK_DIV4 == 0x10000U && LL_ADC_MULTI_DUAL_REG_SIMULT == 6U);

// Scalar arguments.
inline constexpr std::uint32_t LL_ADC_SAMPLINGTIME_3CYCLES = 0U;
inline constexpr std::uint32_t LL_ADC_REG_FLAG_EOC_UNITARY_CONV = ADC_CR2_EOCS;

struct LL_ADC_InitTypeDef {
  std::uint32_t Resolution;          // LL_ADC_RESOLUTION_*
  std::uint32_t DataAlignment;       // LL_ADC_DATA_ALIGN_*
  std::uint32_t SequencersScanMode;  // LL_ADC_SEQ_SCAN_*
};

struct LL_ADC_REG_InitTypeDef {
  std::uint32_t TriggerSource;     // LL_ADC_REG_TRIG_*
  std::uint32_t SequencerLength;   // LL_ADC_REG_SEQ_SCAN_* (ranks - 1, in place in SQR1.L)
  std::uint32_t SequencerDiscont;  // LL_ADC_REG_SEQ_DISCONT_*, used only with several ranks
  std::uint32_t ContinuousMode;    // LL_ADC_REG_CONV_*
  std::uint32_t DMATransfer;       // LL_ADC_REG_DMA_TRANSFER_*
};

struct LL_ADC_CommonInitTypeDef {
  std::uint32_t CommonClock;            // LL_ADC_CLOCK_*
  std::uint32_t Multimode;              // LL_ADC_MULTI_* mode
  std::uint32_t MultiDMATransfer;       // LL_ADC_MULTI_REG_DMA_*
  std::uint32_t MultiTwoSamplingDelay;  // LL_ADC_MULTI_TWOSMP_DELAY_*
};

inline std::uint32_t LL_ADC_IsEnabled(const ADC_TypeDef* ADCx) { return (ADCx->CR2 & ADC_CR2_ADON) != 0U ? 1U : 0U; }

// The converter's set-up bits must not change while it is on: these refuse, write nothing and
// report ERROR then.
[[gnu::always_inline]] inline ErrorStatus LL_ADC_Init(ADC_TypeDef* ADCx, const LL_ADC_InitTypeDef* ADC_InitStruct) {
  if (LL_ADC_IsEnabled(ADCx) != 0U) {
    return ERROR;
  }
  ll::modify(ADCx->CR1, ADC_CR1_RES | ADC_CR1_SCAN, ADC_InitStruct->Resolution | ADC_InitStruct->SequencersScanMode);
  ll::modify(ADCx->CR2, ADC_CR2_ALIGN, ADC_InitStruct->DataAlignment);
  return SUCCESS;
}

// The trigger's edge bits are dropped: edge detection stays off until
// LL_ADC_REG_StartConversionExtTrig arms it, so the converter cannot start on a trigger before
// the rest of the set-up is done.
[[gnu::always_inline]] inline ErrorStatus LL_ADC_REG_Init(ADC_TypeDef* ADCx, const LL_ADC_REG_InitTypeDef* ADC_REG_InitStruct) {
  if (LL_ADC_IsEnabled(ADCx) != 0U) {
    return ERROR;
  }
  const LL_ADC_REG_InitTypeDef& init = *ADC_REG_InitStruct;
  const std::uint32_t discontinuous =
      init.SequencerLength != LL_ADC_REG_SEQ_SCAN_DISABLE ? init.SequencerDiscont : 0U;
  ll::modify(ADCx->CR1, ADC_CR1_DISCEN | ADC_CR1_DISCNUM, discontinuous);
  ll::modify(ADCx->CR2, ADC_CR2_EXTSEL | ADC_CR2_EXTEN | ADC_CR2_CONT | ADC_CR2_DMA | ADC_CR2_DDS,
             (init.TriggerSource & ~ADC_CR2_EXTEN) | init.ContinuousMode | init.DMATransfer);
  ll::modify(ADCx->SQR1, ADC_SQR1_L, init.SequencerLength);
  return SUCCESS;
}

inline void LL_ADC_REG_SetFlagEndOfConversion(ADC_TypeDef* ADCx, std::uint32_t EocSelection) {
  ll::modify(ADCx->CR2, ADC_CR2_EOCS, EocSelection);
}

// The common block is shared by all three converters; its settings may change only while none
// of them is on.
[[gnu::always_inline]] inline ErrorStatus LL_ADC_CommonInit(ADC_Common_TypeDef* ADCxy_COMMON, const LL_ADC_CommonInitTypeDef* ADC_CommonInitStruct) {
  if ((LL_ADC_IsEnabled(ADC1) | LL_ADC_IsEnabled(ADC2) | LL_ADC_IsEnabled(ADC3)) != 0U) {
    return ERROR;
  }
  const LL_ADC_CommonInitTypeDef& init = *ADC_CommonInitStruct;
  ll::modify(ADCxy_COMMON->CCR, ADC_CCR_ADCPRE | ADC_CCR_MULTI | ADC_CCR_DMA | ADC_CCR_DDS | ADC_CCR_DELAY,
             init.CommonClock | init.Multimode | init.MultiDMATransfer | init.MultiTwoSamplingDelay);
  return SUCCESS;
}

// Arms the external trigger's edge detection; no conversion starts until the trigger comes.
inline void LL_ADC_REG_StartConversionExtTrig(ADC_TypeDef* ADCx, std::uint32_t ExternalTriggerEdge) {
  ll::set_bits(ADCx->CR2, ExternalTriggerEdge);
}

namespace ll {
inline volatile std::uint32_t& adc_sequence_register(ADC_TypeDef* adc, std::uint32_t rank) {
  switch ((rank & adc_rank_register_Msk) >> adc_rank_register_Pos) {
    case 0U:
      return adc->SQR1;
    case 1U:
      return adc->SQR2;
    default:
      return adc->SQR3;
  }
}
}  // namespace ll

inline void LL_ADC_REG_SetSequencerRanks(ADC_TypeDef* ADCx, std::uint32_t Rank, std::uint32_t Channel) {
  const std::uint32_t pos = Rank & ll::adc_rank_field_pos_Msk;
  ll::modify(ll::adc_sequence_register(ADCx, Rank), ADC_SQR_FIELD_Msk << pos,
             (Channel & ll::adc_channel_number_Msk) << pos);
}

inline void LL_ADC_SetChannelSamplingTime(ADC_TypeDef* ADCx, std::uint32_t Channel, std::uint32_t SamplingTime) {
  volatile std::uint32_t& smpr = (Channel & ll::adc_channel_in_smpr2) != 0U ? ADCx->SMPR2 : ADCx->SMPR1;
  const std::uint32_t pos = (Channel & ll::adc_channel_smp_pos_Msk) >> ll::adc_channel_smp_pos_Pos;
  ll::modify(smpr, ADC_SMPR_FIELD_Msk << pos, SamplingTime << pos);
}

inline void LL_ADC_Enable(ADC_TypeDef* ADCx) { ll::set_bits(ADCx->CR2, ADC_CR2_ADON); }

inline void LL_ADC_EnableIT_EOCS(ADC_TypeDef* ADCx) { ll::set_bits(ADCx->CR1, ADC_CR1_EOCIE); }
