// The PWR model: CR and CSR as stored registers. Low-power modes, the voltage detector and the
// wake-up logic are not modelled; VOSRDY reads 0 (nothing in the image waits on it).
#include "models/pwr.h"

#include <cstddef>

#include "platform/device.h"

namespace vboard {
namespace {

constexpr std::uint32_t cr_offset = offsetof(PWR_TypeDef, CR);
constexpr std::uint32_t csr_offset = offsetof(PWR_TypeDef, CSR);
// LPDS, PDDS, PVDE, PLS, DBP, FPDS and VOS; CWUF and CSBF are commands that read 0.
constexpr std::uint32_t cr_writable = 0x43F3U;
constexpr std::uint32_t csr_writable = 0x0300U;  // EWUP, BRE

}  // namespace

Pwr::Pwr(Chip& chip) : RegisterBlock(chip), cr_(PWR_CR_VOS) {}  // reset: scale 1

std::uint32_t Pwr::base() const { return PWR_BASE; }

std::optional<ClockGate> Pwr::clock_gate(std::uint32_t) const {
  return ClockGate{offsetof(RCC_TypeDef, APB1ENR), RCC_APB1ENR_PWREN};
}

std::optional<std::uint32_t> Pwr::peek_register(std::uint32_t offset) const {
  if (offset == cr_offset) return cr_;
  if (offset == csr_offset) return csr_;
  return std::nullopt;
}

bool Pwr::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  if (offset == cr_offset) {
    cr_ = merge(cr_, value, lanes, cr_writable);
  } else if (offset == csr_offset) {
    csr_ = merge(csr_, value, lanes, csr_writable);
  } else {
    return false;
  }
  return true;
}

}  // namespace vboard
