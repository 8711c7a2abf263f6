// The RCC model. Oscillators become ready a modelled start-up time after their enable; the
// system clock switches to a new source only once that source is ready; the bus clocks follow
// the prescalers at once. Every change of the Clocks is announced to the chip before it acts.
#include "models/rcc.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "models/clock_math.h"
#include "platform/device.h"

namespace vboard {
namespace {

constexpr std::uint32_t off(std::size_t o) { return static_cast<std::uint32_t>(o); }

// Register bits that software may write (the rest are reserved or read-only) and the reset
// values that the device header leaves out.
constexpr std::uint32_t cr_writable = RCC_CR_HSION | RCC_CR_HSITRIM | RCC_CR_HSEON | RCC_CR_HSEBYP |
                                      RCC_CR_CSSON | RCC_CR_PLLON | RCC_CR_PLLI2SON;
constexpr std::uint32_t cr_hsitrim_reset = 16U << RCC_CR_HSITRIM_Pos;
constexpr std::uint32_t pllcfgr_writable = RCC_PLLCFGR_PLLM | RCC_PLLCFGR_PLLN | RCC_PLLCFGR_PLLP |
                                           RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLQ;
constexpr std::uint32_t cfgr_writable = ~(RCC_CFGR_SWS | 0x300U);  // bits 9:8 are reserved
constexpr std::uint32_t cir_writable = 0x3F00U;                    // the ready-interrupt enables
constexpr std::uint32_t ahb1rstr_writable = 0x226011FFU;
constexpr std::uint32_t ahb2_writable = 0xF1U;
constexpr std::uint32_t ahb3_writable = 0x1U;
constexpr std::uint32_t apb1_writable = 0x36FEC9FFU;
constexpr std::uint32_t apb2rstr_writable = 0x00075933U;
constexpr std::uint32_t ahb1enr_writable = 0x7E7411FFU;
constexpr std::uint32_t apb2enr_writable = 0x00075F33U;
constexpr std::uint32_t bdcr_writable = 0x00018305U;
constexpr std::uint32_t csr_reset_flags = RCC_CSR_BORRSTF | RCC_CSR_PINRSTF | RCC_CSR_PORRSTF | RCC_CSR_SFTRSTF |
                                          RCC_CSR_IWDGRSTF | RCC_CSR_WWDGRSTF | RCC_CSR_LPWRRSTF;
constexpr std::uint32_t csr_power_on = RCC_CSR_PORRSTF | RCC_CSR_PINRSTF | RCC_CSR_BORRSTF;
constexpr std::uint32_t sscgr_writable = 0xCFFFFFFFU;
constexpr std::uint32_t plli2scfgr_writable = 0x70007FC0U;

constexpr std::uint32_t field(std::uint32_t reg, std::uint32_t mask, std::uint32_t pos) {
  return (reg & mask) >> pos;
}

// AHB prescaler: 0xxx /1, then /2, /4, /8, /16, /64, /128, /256, /512 (there is no /32).
constexpr std::uint32_t hpre_divider(std::uint32_t code) {
  constexpr std::array<std::uint32_t, 8> divided{2, 4, 8, 16, 64, 128, 256, 512};
  return code < 8 ? 1 : divided[code - 8];
}

// APB prescalers: 0xx /1, then /2, /4, /8, /16.
constexpr std::uint32_t ppre_divider(std::uint32_t code) { return code < 4 ? 1 : 1U << (code - 3); }

}  // namespace

Rcc::Rcc(Chip& chip, RccOptions options)
    : RegisterBlock(chip),
      options_(options),
      cr_(RCC_CR_HSION | cr_hsitrim_reset),
      pllcfgr_(RCC_PLLCFGR_RST_VALUE),
      ahb1enr_(RCC_AHB1ENR_CCMDATARAMEN),
      ahb1lpenr_(RCC_AHB1LPENR_RST_VALUE),
      ahb2lpenr_(ahb2_writable),
      ahb3lpenr_(ahb3_writable),
      apb1lpenr_(apb1_writable),
      apb2lpenr_(apb2enr_writable),
      csr_(csr_power_on),
      plli2scfgr_(RCC_PLLI2SCFGR_RST_VALUE) {}

std::uint32_t Rcc::base() const { return RCC_BASE; }

bool Rcc::clock_enabled(ClockGate gate) const {
  const auto reg = peek_register(gate.rcc_offset);
  return reg && (*reg & gate.mask) == gate.mask;
}

// --- Oscillators, PLL and switch ------------------------------------------------------------

Rcc::Source Rcc::pll_source() const {
  return (pllcfgr_ & RCC_PLLCFGR_PLLSRC) != 0 ? Source::Hse : Source::Hsi;
}

Cycles Rcc::ready_at(Source source) const {
  switch (source) {
    case Source::Hsi: return hsi_ready_at_;
    case Source::Hse: return hse_ready_at_;
    case Source::Pll: return pll_ready_at();
    case Source::None: break;
  }
  return never;
}

// A PLL locks a lock time after both its enable and its input are there.
Cycles Rcc::locked_at(Cycles on_at) const {
  const Cycles input_at = ready_at(pll_source());
  if (on_at == never || input_at == never) return never;
  return std::max(on_at, input_at) + pll_lock_cycles_;
}

// M or N outside the ranges the reference manual allows is a wrong configuration: the model's
// main PLL then never locks, so an image that programs one waits for PLLRDY for ever instead
// of running at a made-up rate.
Cycles Rcc::pll_ready_at() const {
  const std::uint32_t m = field(pllcfgr_, RCC_PLLCFGR_PLLM_Msk, RCC_PLLCFGR_PLLM_Pos);
  const std::uint32_t n = field(pllcfgr_, RCC_PLLCFGR_PLLN_Msk, RCC_PLLCFGR_PLLN_Pos);
  const bool valid = m >= 2 && n >= RCC_PLLN_MIN_VALUE && n <= RCC_PLLN_MAX_VALUE;
  return valid ? locked_at(pll_on_at_) : never;
}

// An oscillator that feeds SYSCLK, directly or through the PLL, cannot be stopped.
bool Rcc::feeds_sysclk(Source oscillator) const {
  return sws_ == oscillator || (sws_ == Source::Pll && pll_source() == oscillator);
}

// The switch completes a few cycles after SW was written or, if later, after the new source
// became ready; SW = 3 selects nothing and never completes.
Cycles Rcc::switch_at() const {
  const auto sw = static_cast<Source>(field(cfgr_, RCC_CFGR_SW_Msk, RCC_CFGR_SW_Pos));
  if (sw == sws_ || sw == Source::None) return never;
  const Cycles ready = ready_at(sw);
  if (ready == never) return never;
  return std::max(sw_written_at_, ready) + switch_cycles;
}

std::uint64_t Rcc::source_hz(Source source) const {
  switch (source) {
    case Source::Hsi: return HSI_VALUE;
    case Source::Hse: return options_.hse_hz;
    case Source::Pll: {
      const std::uint64_t m = field(pllcfgr_, RCC_PLLCFGR_PLLM_Msk, RCC_PLLCFGR_PLLM_Pos);
      const std::uint64_t n = field(pllcfgr_, RCC_PLLCFGR_PLLN_Msk, RCC_PLLCFGR_PLLN_Pos);
      const std::uint64_t p = 2ULL * (field(pllcfgr_, RCC_PLLCFGR_PLLP_Msk, RCC_PLLCFGR_PLLP_Pos) + 1);
      if (m == 0) return 0;
      return source_hz(pll_source()) * n / (m * p);
    }
    case Source::None: break;
  }
  return 0;
}

Clocks Rcc::derive() const {
  const auto sysclk = static_cast<std::uint32_t>(source_hz(sws_));
  const std::uint32_t hclk = sysclk / hpre_divider(field(cfgr_, RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos));
  const std::uint32_t ppre1 = ppre_divider(field(cfgr_, RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos));
  const std::uint32_t ppre2 = ppre_divider(field(cfgr_, RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos));
  // A timer on a divided APB bus counts at twice the bus clock.
  const auto timer_hz = [hclk](std::uint32_t ppre) {
    return ppre == 1 ? hclk : static_cast<std::uint32_t>(2ULL * hclk / ppre);
  };
  return Clocks{sysclk, hclk, hclk / ppre1, hclk / ppre2, timer_hz(ppre1), timer_hz(ppre2)};
}

void Rcc::update_clocks(Cycles at) {
  const Clocks next = derive();
  if (next == clocks_) return;
  chip_.clocks_will_change(at);  // the chip still runs on the old clocks up to `at`
  clocks_ = next;
}

void Rcc::advance(Cycles now) {
  for (Cycles at = switch_at(); at <= now; at = switch_at()) {
    now_ = std::max(now_, at);
    sws_ = static_cast<Source>(field(cfgr_, RCC_CFGR_SW_Msk, RCC_CFGR_SW_Pos));
    update_clocks(at);
  }
  now_ = std::max(now_, now);
}

Cycles Rcc::next_event() const { return switch_at(); }

// --- Registers ------------------------------------------------------------------------------

std::uint32_t Rcc::read_cr() const {
  std::uint32_t cr = cr_;
  if (ready(Source::Hsi)) cr |= RCC_CR_HSIRDY;
  if (ready(Source::Hse)) cr |= RCC_CR_HSERDY;
  if (ready(Source::Pll)) cr |= RCC_CR_PLLRDY;
  if (locked_at(plli2s_on_at_) <= now_) cr |= RCC_CR_PLLI2SRDY;
  return cr;  // HSICAL, the factory trim, reads 0 on the model
}

void Rcc::write_cr(std::uint32_t value, std::uint32_t lanes) {
  std::uint32_t next = merge(cr_, value, lanes, cr_writable);
  // The hardware keeps an oscillator that SYSCLK depends on running, and HSEBYP can change
  // only while HSE is off.
  if (feeds_sysclk(Source::Hsi)) next |= RCC_CR_HSION;
  if (feeds_sysclk(Source::Hse)) next |= RCC_CR_HSEON;
  if (sws_ == Source::Pll) next |= RCC_CR_PLLON;
  if ((cr_ & RCC_CR_HSEON) != 0) next = (next & ~RCC_CR_HSEBYP) | (cr_ & RCC_CR_HSEBYP);

  const auto rose = [&](std::uint32_t bit) { return (next & bit) != 0 && (cr_ & bit) == 0; };
  const auto fell = [&](std::uint32_t bit) { return (next & bit) == 0 && (cr_ & bit) != 0; };
  if (rose(RCC_CR_HSION)) hsi_ready_at_ = now_ + cycles_of_ns(hsi_startup_ns, clocks_.hclk_hz);
  if (fell(RCC_CR_HSION)) hsi_ready_at_ = never;
  if (rose(RCC_CR_HSEON)) {
    // Bypass expects an external clock on OSC_IN, which this board does not have.
    const bool oscillates = options_.crystal_fitted && (next & RCC_CR_HSEBYP) == 0;
    hse_ready_at_ = oscillates ? now_ + cycles_of_ns(hse_startup_ns, clocks_.hclk_hz) : never;
  }
  if (fell(RCC_CR_HSEON)) hse_ready_at_ = never;
  if (rose(RCC_CR_PLLON) || rose(RCC_CR_PLLI2SON)) {
    pll_lock_cycles_ = cycles_of_ns(pll_lock_ns, clocks_.hclk_hz);
  }
  if (rose(RCC_CR_PLLON)) pll_on_at_ = now_;
  if (fell(RCC_CR_PLLON)) pll_on_at_ = never;
  if (rose(RCC_CR_PLLI2SON)) plli2s_on_at_ = now_;
  if (fell(RCC_CR_PLLI2SON)) plli2s_on_at_ = never;
  cr_ = next;
}

void Rcc::write_cfgr(std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t next = merge(cfgr_, value, lanes, cfgr_writable);
  if ((next & RCC_CFGR_SW) != (cfgr_ & RCC_CFGR_SW)) sw_written_at_ = now_;
  cfgr_ = next;
  update_clocks(now_);  // the prescalers act at once; a new SW waits for advance()
}

std::optional<std::uint32_t> Rcc::peek_register(std::uint32_t offset) const {
  switch (offset) {
    case off(offsetof(RCC_TypeDef, CR)): return read_cr();
    case off(offsetof(RCC_TypeDef, PLLCFGR)): return pllcfgr_;
    case off(offsetof(RCC_TypeDef, CFGR)):
      return (cfgr_ & ~RCC_CFGR_SWS) | (static_cast<std::uint32_t>(sws_) << RCC_CFGR_SWS_Pos);
    case off(offsetof(RCC_TypeDef, CIR)): return cir_;
    case off(offsetof(RCC_TypeDef, AHB1RSTR)): return ahb1rstr_;
    case off(offsetof(RCC_TypeDef, AHB2RSTR)): return ahb2rstr_;
    case off(offsetof(RCC_TypeDef, AHB3RSTR)): return ahb3rstr_;
    case off(offsetof(RCC_TypeDef, APB1RSTR)): return apb1rstr_;
    case off(offsetof(RCC_TypeDef, APB2RSTR)): return apb2rstr_;
    case off(offsetof(RCC_TypeDef, AHB1ENR)): return ahb1enr_;
    case off(offsetof(RCC_TypeDef, AHB2ENR)): return ahb2enr_;
    case off(offsetof(RCC_TypeDef, AHB3ENR)): return ahb3enr_;
    case off(offsetof(RCC_TypeDef, APB1ENR)): return apb1enr_;
    case off(offsetof(RCC_TypeDef, APB2ENR)): return apb2enr_;
    case off(offsetof(RCC_TypeDef, AHB1LPENR)): return ahb1lpenr_;
    case off(offsetof(RCC_TypeDef, AHB2LPENR)): return ahb2lpenr_;
    case off(offsetof(RCC_TypeDef, AHB3LPENR)): return ahb3lpenr_;
    case off(offsetof(RCC_TypeDef, APB1LPENR)): return apb1lpenr_;
    case off(offsetof(RCC_TypeDef, APB2LPENR)): return apb2lpenr_;
    case off(offsetof(RCC_TypeDef, BDCR)): return bdcr_;
    case off(offsetof(RCC_TypeDef, CSR)): return csr_;
    case off(offsetof(RCC_TypeDef, SSCGR)): return sscgr_;
    case off(offsetof(RCC_TypeDef, PLLI2SCFGR)): return plli2scfgr_;
    default: return std::nullopt;
  }
}

bool Rcc::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  const auto store = [&](std::uint32_t& reg, std::uint32_t writable) {
    reg = merge(reg, value, lanes, writable);
    return true;
  };
  switch (offset) {
    case off(offsetof(RCC_TypeDef, CR)): write_cr(value, lanes); return true;
    case off(offsetof(RCC_TypeDef, PLLCFGR)):
      // The reference manual asks for the PLL to be off; written while it runs, the new
      // factors act at once.
      store(pllcfgr_, pllcfgr_writable);
      update_clocks(now_);
      return true;
    case off(offsetof(RCC_TypeDef, CFGR)): write_cfgr(value, lanes); return true;
    case off(offsetof(RCC_TypeDef, CIR)): return store(cir_, cir_writable);
    // Peripheral resets are stored only: no model is reset through them.
    case off(offsetof(RCC_TypeDef, AHB1RSTR)): return store(ahb1rstr_, ahb1rstr_writable);
    case off(offsetof(RCC_TypeDef, AHB2RSTR)): return store(ahb2rstr_, ahb2_writable);
    case off(offsetof(RCC_TypeDef, AHB3RSTR)): return store(ahb3rstr_, ahb3_writable);
    case off(offsetof(RCC_TypeDef, APB1RSTR)): return store(apb1rstr_, apb1_writable);
    case off(offsetof(RCC_TypeDef, APB2RSTR)): return store(apb2rstr_, apb2rstr_writable);
    case off(offsetof(RCC_TypeDef, AHB1ENR)): return store(ahb1enr_, ahb1enr_writable);
    case off(offsetof(RCC_TypeDef, AHB2ENR)): return store(ahb2enr_, ahb2_writable);
    case off(offsetof(RCC_TypeDef, AHB3ENR)): return store(ahb3enr_, ahb3_writable);
    case off(offsetof(RCC_TypeDef, APB1ENR)): return store(apb1enr_, apb1_writable);
    case off(offsetof(RCC_TypeDef, APB2ENR)): return store(apb2enr_, apb2enr_writable);
    case off(offsetof(RCC_TypeDef, AHB1LPENR)): return store(ahb1lpenr_, RCC_AHB1LPENR_RST_VALUE);
    case off(offsetof(RCC_TypeDef, AHB2LPENR)): return store(ahb2lpenr_, ahb2_writable);
    case off(offsetof(RCC_TypeDef, AHB3LPENR)): return store(ahb3lpenr_, ahb3_writable);
    case off(offsetof(RCC_TypeDef, APB1LPENR)): return store(apb1lpenr_, apb1_writable);
    case off(offsetof(RCC_TypeDef, APB2LPENR)): return store(apb2lpenr_, apb2enr_writable);
    case off(offsetof(RCC_TypeDef, BDCR)): return store(bdcr_, bdcr_writable);
    case off(offsetof(RCC_TypeDef, CSR)):
      // LSI is not modelled (LSIRDY stays 0); RMVF clears the reset flags.
      if ((value & lanes & RCC_CSR_RMVF) != 0) csr_ &= ~csr_reset_flags;
      return store(csr_, RCC_CSR_LSION);
    case off(offsetof(RCC_TypeDef, SSCGR)): return store(sscgr_, sscgr_writable);
    case off(offsetof(RCC_TypeDef, PLLI2SCFGR)): return store(plli2scfgr_, plli2scfgr_writable);
    default: return false;
  }
}

}  // namespace vboard
