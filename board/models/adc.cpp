// The ADC model: ADC1 at +0x000, ADC2 at +0x100, ADC3 at +0x200, the common block at +0x300.
//
// What it models of a regular conversion: a start by SWSTART or by an edge of the selected
// external trigger (only TIM5 CC1, EXTSEL 10, is wired on this board); a conversion of
// sampling time + resolution ADC clocks (12 + 3 = 15 at the shortest sampling time, 12 bits)
// at ADC clock = PCLK2 / ADCPRE, starting at the trigger instant; the input held at the end of
// the sampling phase; SCAN sequences of SQR1 L + 1 ranks, CONT restart, EOCS, resolution and
// alignment; EOC, STRT and OVR; the shared interrupt. In the dual (MULTI 1, 2, 6) and triple
// (17, 18, 22) modes with regular simultaneous conversions, ADC1's trigger starts ADC2 (and
// ADC3) at the same instant and the slaves' own triggers and SWSTART are ignored.
//
// Simplifications: SWSTART acts at once and reads 0; there is no start-up time after ADON and
// no trigger synchronisation latency; a conversion in flight keeps the timing it started with
// if the clocks change; the injected group, the analog watchdog, discontinuous mode, DMA and
// the interleaved and alternate-trigger modes are not modelled (JEOC and AWD never set, JDRx
// read 0, a converter in an unmodelled multi mode behaves as if independent); CDR reads carry
// no side effects; channels other than 1 (PA1) and 2 (PA2) read 0 V. After an overrun the
// converter stops its sequence and ignores regular triggers until software clears OVR, as the
// reference manual's overrun management describes.
#include "models/adc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "models/clock_math.h"
#include "platform/device.h"

namespace vboard {
namespace {

constexpr std::uint32_t off(std::size_t o) { return static_cast<std::uint32_t>(o); }

constexpr std::uint32_t converter_stride = ADC2_BASE - ADC1_BASE;
constexpr std::uint32_t common_offset = ADC123_COMMON_BASE - ADC1_BASE;

constexpr std::uint32_t sr_flags =
    ADC_SR_AWD | ADC_SR_EOC | ADC_SR_JEOC | ADC_SR_JSTRT | ADC_SR_STRT | ADC_SR_OVR;
constexpr std::uint32_t cr1_writable = 0xFFFFU | ADC_CR1_JAWDEN | ADC_CR1_AWDEN | ADC_CR1_RES |
                                       ADC_CR1_OVRIE;
// SWSTART and JSWSTART are commands, not stored.
constexpr std::uint32_t cr2_stored = ADC_CR2_ADON | ADC_CR2_CONT | ADC_CR2_DMA | ADC_CR2_DDS |
                                     ADC_CR2_EOCS | ADC_CR2_ALIGN | ADC_CR2_JEXTSEL |
                                     ADC_CR2_JEXTEN | ADC_CR2_EXTSEL | ADC_CR2_EXTEN;
constexpr std::uint32_t smpr1_writable = 0x07FFFFFFU;  // channels 10..18
constexpr std::uint32_t smpr2_writable = 0x3FFFFFFFU;  // channels 0..9
constexpr std::uint32_t data12_writable = 0xFFFU;      // offsets and thresholds
constexpr std::uint32_t sqr1_writable = 0x00FFFFFFU;
constexpr std::uint32_t sqr_writable = 0x3FFFFFFFU;
constexpr std::uint32_t jsqr_writable = 0x003FFFFFU;
constexpr std::uint32_t ccr_writable = ADC_CCR_MULTI | ADC_CCR_DELAY | ADC_CCR_DDS | ADC_CCR_DMA |
                                       ADC_CCR_ADCPRE | ADC_CCR_VBATE | ADC_CCR_TSVREFE;

constexpr std::uint32_t sample_channel_pa1 = 1;
constexpr std::uint32_t sample_channel_pa2 = 2;

constexpr std::array<std::uint32_t, 8> sampling_cycles{3, 15, 28, 56, 84, 112, 144, 480};
constexpr std::array<unsigned, 4> resolution_bits{12, 10, 8, 6};

constexpr std::uint32_t field(std::uint32_t reg, std::uint32_t mask, std::uint32_t pos) {
  return (reg & mask) >> pos;
}

// Regular simultaneous conversions: ADC2 joins ADC1 in the dual modes, ADC2 and ADC3 in the
// triple modes.
constexpr unsigned simultaneous_slaves(std::uint32_t multi) {
  if (multi == ADC_CCR_MULTI_DUAL_REG_SIMULT_INJ_SIMULT || multi == ADC_CCR_MULTI_DUAL_REG_SIMULT_INJ_ALT ||
      multi == ADC_CCR_MULTI_DUAL_REG_SIMULT) {
    return 1;
  }
  if (multi == ADC_CCR_MULTI_TRIPLE_REG_SIMULT_INJ_SIMULT || multi == ADC_CCR_MULTI_TRIPLE_REG_SIMULT_INJ_ALT ||
      multi == ADC_CCR_MULTI_TRIPLE_REG_SIMULT) {
    return 2;
  }
  return 0;
}

// Channel of a 0-based rank: ranks 1..6 in SQR3, 7..12 in SQR2, 13..16 in SQR1.
std::uint32_t rank_channel(std::uint32_t sqr1, std::uint32_t sqr2, std::uint32_t sqr3,
                           unsigned rank) {
  constexpr unsigned per_register = 6;
  constexpr unsigned width = 5;
  const std::uint32_t reg = rank < per_register ? sqr3 : rank < 2 * per_register ? sqr2 : sqr1;
  return (reg >> (width * (rank % per_register))) & ADC_SQR_FIELD_Msk;
}

// The conversion rule of the board: floor(volts / vref * 4096), clamped to 0..4095; an input
// that is not a number converts to 0.
std::uint32_t code12(double volts) {
  constexpr std::uint32_t top = facts::full_scale_code;
  const double x = std::floor(volts / vref_volts * facts::code_count);
  if (!(x >= 0.0)) return 0;
  return x >= top ? top : static_cast<std::uint32_t>(x);
}

}  // namespace

std::uint32_t Adc::base() const { return ADC1_BASE; }

std::optional<ClockGate> Adc::clock_gate(std::uint32_t offset) const {
  // The common block answers to ADC1's clock: a board gate is one enable bit.
  constexpr std::array<std::uint32_t, 4> enables{RCC_APB2ENR_ADC1EN, RCC_APB2ENR_ADC2EN,
                                                 RCC_APB2ENR_ADC3EN, RCC_APB2ENR_ADC1EN};
  return ClockGate{off(offsetof(RCC_TypeDef, APB2ENR)), enables[(offset / converter_stride) % 4]};
}

// --- Conversions ----------------------------------------------------------------------------

bool Adc::is_master(unsigned index) const {
  return index == 0 && simultaneous_slaves(ccr_ & ADC_CCR_MULTI_Msk) > 0;
}

bool Adc::is_slave(unsigned index) const {
  return index > 0 && index <= simultaneous_slaves(ccr_ & ADC_CCR_MULTI_Msk);
}

bool Adc::triggered_by(const Converter& c, Signal signal) const {
  const std::uint32_t edges = field(c.cr2, ADC_CR2_EXTEN_Msk, ADC_CR2_EXTEN_Pos);
  if (field(c.cr2, ADC_CR2_EXTSEL_Msk, ADC_CR2_EXTSEL_Pos) != ADC_CR2_EXTSEL_TIM5_CC1) return false;
  if (signal == Signal::Tim5Channel1) return (edges & ADC_CR2_EXTEN_RISING) != 0;
  return (edges & ADC_CR2_EXTEN_FALLING) != 0;
}

void Adc::on_signal(Signal signal, Cycles at) {
  advance(at);
  for (unsigned i = 0; i < converter_count; ++i) {
    if (!is_slave(i) && triggered_by(adc_[i], signal)) start_group(i, at);
  }
  update_irq();
}

void Adc::start_group(unsigned master, Cycles at) {
  start_regular(master, at);
  if (!is_master(master)) return;
  for (unsigned i = 1; i < converter_count; ++i) {
    if (is_slave(i)) start_regular(i, at);
  }
}

// A start is ignored while the converter is off, converting, or stopped by an overrun.
void Adc::start_regular(unsigned index, Cycles at) {
  Converter& c = adc_[index];
  const bool overrun_stop = (c.sr & ADC_SR_OVR) != 0 && (c.cr2 & (ADC_CR2_EOCS | ADC_CR2_DMA)) != 0;
  if ((c.cr2 & ADC_CR2_ADON) == 0 || c.busy || overrun_stop) return;
  c.sr |= ADC_SR_STRT;
  convert(index, at, 0);
}

void Adc::convert(unsigned index, Cycles at, unsigned rank) {
  Converter& c = adc_[index];
  const std::uint32_t channel = rank_channel(c.sqr1, c.sqr2, c.sqr3, rank);
  constexpr unsigned smp_width = 3;
  constexpr std::uint32_t smpr2_channels = 10;
  const std::uint32_t smp =
      channel < smpr2_channels
          ? (c.smpr2 >> (smp_width * channel)) & ADC_SMPR_FIELD_Msk
          : (c.smpr1 >> (smp_width * (channel - smpr2_channels))) & ADC_SMPR_FIELD_Msk;
  const unsigned bits = resolution_bits[field(c.cr1, ADC_CR1_RES_Msk, ADC_CR1_RES_Pos)];
  // One ADC clock is `divider` PCLK2 clocks.
  const std::uint64_t divider = 2ULL * (field(ccr_, ADC_CCR_ADCPRE_Msk, ADC_CCR_ADCPRE_Pos) + 1);
  const Clocks& clk = chip_.clocks();
  const auto span = [&](std::uint64_t adc_clocks) {
    return cycles_for(adc_clocks * divider, clk.pclk2_hz, clk.hclk_hz);
  };
  c.busy = true;
  c.rank = rank;
  c.sample_at = at + span(sampling_cycles[smp]);
  c.done_at = at + span(sampling_cycles[smp] + bits);
}

void Adc::complete(unsigned index) {
  Converter& c = adc_[index];
  const Cycles at = c.done_at;
  const std::uint32_t channel = rank_channel(c.sqr1, c.sqr2, c.sqr3, c.rank);
  double volts = 0.0;
  if (channel == sample_channel_pa1) volts = chip_.analog_volts(AnalogPin::PA1, c.sample_at);
  if (channel == sample_channel_pa2) volts = chip_.analog_volts(AnalogPin::PA2, c.sample_at);
  const unsigned bits = resolution_bits[field(c.cr1, ADC_CR1_RES_Msk, ADC_CR1_RES_Pos)];
  const std::uint32_t code = code12(volts) >> (12 - bits);
  // Left alignment puts the result at the top of the half-word, a 6-bit one at the top of
  // its byte.
  constexpr unsigned six_bit_left_shift = 2;
  const unsigned left = bits == 6 ? six_bit_left_shift : 16 - bits;
  const std::uint32_t data = (c.cr2 & ADC_CR2_ALIGN) != 0 ? code << left : code;

  const bool each_conversion = (c.cr2 & ADC_CR2_EOCS) != 0;
  const bool overrun_detection = each_conversion || (c.cr2 & ADC_CR2_DMA) != 0;
  const bool overrun = overrun_detection && (c.sr & ADC_SR_EOC) != 0;
  const unsigned length = field(c.sqr1, ADC_SQR1_L_Msk, ADC_SQR1_L_Pos) + 1;
  const bool last = (c.cr1 & ADC_CR1_SCAN) == 0 || c.rank + 1 >= length;

  chip_.converted({at, c.sample_at, static_cast<std::uint8_t>(index + 1),
                   static_cast<std::uint8_t>(channel), static_cast<std::uint16_t>(code)});
  c.dr = data;  // an unread result is overwritten
  if (overrun) {
    c.sr |= ADC_SR_OVR;
    chip_.converter_overrun(static_cast<int>(index) + 1, at);
  }
  if (each_conversion || last) c.sr |= ADC_SR_EOC;
  c.busy = false;
  c.done_at = never;
  if (overrun) return;
  if (!last) {
    convert(index, at, c.rank + 1);
  } else if ((c.cr2 & ADC_CR2_CONT) != 0) {
    c.sr |= ADC_SR_STRT;
    convert(index, at, 0);
  }
}

void Adc::advance(Cycles now) {
  for (;;) {
    unsigned next = converter_count;
    for (unsigned i = 0; i < converter_count; ++i) {
      if (adc_[i].done_at <= now && (next == converter_count || adc_[i].done_at < adc_[next].done_at)) {
        next = i;
      }
    }
    if (next == converter_count) break;
    complete(next);
    update_irq();
  }
  now_ = std::max(now_, now);
}

Cycles Adc::next_event() const {
  Cycles next = never;
  for (const Converter& c : adc_) next = std::min(next, c.done_at);
  return next;
}

void Adc::update_irq() {
  bool level = false;
  for (const Converter& c : adc_) {
    level = level || ((c.sr & ADC_SR_EOC) != 0 && (c.cr1 & ADC_CR1_EOCIE) != 0) ||
            ((c.sr & ADC_SR_OVR) != 0 && (c.cr1 & ADC_CR1_OVRIE) != 0) ||
            ((c.sr & ADC_SR_JEOC) != 0 && (c.cr1 & ADC_CR1_JEOCIE) != 0) ||
            ((c.sr & ADC_SR_AWD) != 0 && (c.cr1 & ADC_CR1_AWDIE) != 0);
  }
  if (level == irq_) return;
  irq_ = level;
  chip_.set_irq(ADC_IRQn, level);
}

// --- Registers ------------------------------------------------------------------------------

std::uint32_t Adc::common_status() const {
  std::uint32_t csr = 0;
  for (unsigned i = 0; i < converter_count; ++i) csr |= (adc_[i].sr & sr_flags) << (ADC_CSR_CONVERTER_STRIDE * i);
  return csr;
}

std::optional<std::uint32_t> Adc::peek_converter(const Converter& c, std::uint32_t offset) const {
  switch (offset) {
    case off(offsetof(ADC_TypeDef, SR)): return c.sr;
    case off(offsetof(ADC_TypeDef, CR1)): return c.cr1;
    case off(offsetof(ADC_TypeDef, CR2)): return c.cr2;
    case off(offsetof(ADC_TypeDef, SMPR1)): return c.smpr1;
    case off(offsetof(ADC_TypeDef, SMPR2)): return c.smpr2;
    case off(offsetof(ADC_TypeDef, JOFR1)): return c.jofr[0];
    case off(offsetof(ADC_TypeDef, JOFR2)): return c.jofr[1];
    case off(offsetof(ADC_TypeDef, JOFR3)): return c.jofr[2];
    case off(offsetof(ADC_TypeDef, JOFR4)): return c.jofr[3];
    case off(offsetof(ADC_TypeDef, HTR)): return c.htr;
    case off(offsetof(ADC_TypeDef, LTR)): return c.ltr;
    case off(offsetof(ADC_TypeDef, SQR1)): return c.sqr1;
    case off(offsetof(ADC_TypeDef, SQR2)): return c.sqr2;
    case off(offsetof(ADC_TypeDef, SQR3)): return c.sqr3;
    case off(offsetof(ADC_TypeDef, JSQR)): return c.jsqr;
    case off(offsetof(ADC_TypeDef, JDR1)):
    case off(offsetof(ADC_TypeDef, JDR2)):
    case off(offsetof(ADC_TypeDef, JDR3)):
    case off(offsetof(ADC_TypeDef, JDR4)): return 0;
    case off(offsetof(ADC_TypeDef, DR)): return c.dr;
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> Adc::peek_register(std::uint32_t offset) const {
  const std::uint32_t local = offset % converter_stride;
  if (offset < common_offset) return peek_converter(adc_[offset / converter_stride], local);
  switch (local) {
    case off(offsetof(ADC_Common_TypeDef, CSR)): return common_status();
    case off(offsetof(ADC_Common_TypeDef, CCR)): return ccr_;
    case off(offsetof(ADC_Common_TypeDef, CDR)):
      return ((adc_[0].dr & ADC_DR_DATA_Msk) << ADC_CDR_DATA1_Pos) | ((adc_[1].dr & ADC_DR_DATA_Msk) << ADC_CDR_DATA2_Pos);
    default: return std::nullopt;
  }
}

std::optional<std::uint32_t> Adc::read_register(std::uint32_t offset) {
  const auto value = peek_register(offset);
  if (value && offset < common_offset && offset % converter_stride == offsetof(ADC_TypeDef, DR)) {
    adc_[offset / converter_stride].sr &= ~ADC_SR_EOC;  // reading the result acknowledges it
    update_irq();
  }
  return value;
}

bool Adc::write_converter(unsigned index, std::uint32_t offset, std::uint32_t value,
                          std::uint32_t lanes) {
  Converter& c = adc_[index];
  switch (offset) {
    case off(offsetof(ADC_TypeDef, SR)): c.sr = clear_on_zero(c.sr, value, lanes, sr_flags); break;
    case off(offsetof(ADC_TypeDef, CR1)): c.cr1 = merge(c.cr1, value, lanes, cr1_writable); break;
    case off(offsetof(ADC_TypeDef, CR2)): {
      c.cr2 = merge(c.cr2, value, lanes, cr2_stored);
      if ((c.cr2 & ADC_CR2_ADON) == 0) {  // powering down aborts a conversion
        c.busy = false;
        c.done_at = never;
      }
      if ((value & lanes & ADC_CR2_SWSTART) != 0 && !is_slave(index)) start_group(index, now_);
      break;
    }
    case off(offsetof(ADC_TypeDef, SMPR1)): c.smpr1 = merge(c.smpr1, value, lanes, smpr1_writable); break;
    case off(offsetof(ADC_TypeDef, SMPR2)): c.smpr2 = merge(c.smpr2, value, lanes, smpr2_writable); break;
    case off(offsetof(ADC_TypeDef, JOFR1)): c.jofr[0] = merge(c.jofr[0], value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, JOFR2)): c.jofr[1] = merge(c.jofr[1], value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, JOFR3)): c.jofr[2] = merge(c.jofr[2], value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, JOFR4)): c.jofr[3] = merge(c.jofr[3], value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, HTR)): c.htr = merge(c.htr, value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, LTR)): c.ltr = merge(c.ltr, value, lanes, data12_writable); break;
    case off(offsetof(ADC_TypeDef, SQR1)): c.sqr1 = merge(c.sqr1, value, lanes, sqr1_writable); break;
    case off(offsetof(ADC_TypeDef, SQR2)): c.sqr2 = merge(c.sqr2, value, lanes, sqr_writable); break;
    case off(offsetof(ADC_TypeDef, SQR3)): c.sqr3 = merge(c.sqr3, value, lanes, sqr_writable); break;
    case off(offsetof(ADC_TypeDef, JSQR)): c.jsqr = merge(c.jsqr, value, lanes, jsqr_writable); break;
    case off(offsetof(ADC_TypeDef, JDR1)):
    case off(offsetof(ADC_TypeDef, JDR2)):
    case off(offsetof(ADC_TypeDef, JDR3)):
    case off(offsetof(ADC_TypeDef, JDR4)):
    case off(offsetof(ADC_TypeDef, DR)): break;  // read-only
    default: return false;
  }
  return true;
}

bool Adc::register_write_changes_nothing(std::uint32_t offset, std::uint32_t value,
                                         std::uint32_t lanes) const {
  if (offset >= common_offset || offset % converter_stride != offsetof(ADC_TypeDef, SR)) return false;
  const Converter& c = adc_[offset / converter_stride];
  return clear_on_zero(c.sr, value, lanes, sr_flags) == c.sr;
}

bool Adc::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t local = offset % converter_stride;
  bool decoded = true;
  if (offset < common_offset) {
    decoded = write_converter(offset / converter_stride, local, value, lanes);
  } else if (local == offsetof(ADC_Common_TypeDef, CCR)) {
    ccr_ = merge(ccr_, value, lanes, ccr_writable);
  } else {
    decoded = local == offsetof(ADC_Common_TypeDef, CSR) || local == offsetof(ADC_Common_TypeDef, CDR);
  }
  update_irq();
  return decoded;
}

}  // namespace vboard
