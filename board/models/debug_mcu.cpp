// The DBGMCU block and the device electronic signature; see debug_mcu.h.
#include "models/debug_mcu.h"

#include <cstddef>

#include "platform/device.h"

namespace vboard {
namespace {

constexpr std::uint32_t idcode_offset = offsetof(DBGMCU_TypeDef, IDCODE);
constexpr std::uint32_t cr_offset = offsetof(DBGMCU_TypeDef, CR);
constexpr std::uint32_t apb1fz_offset = offsetof(DBGMCU_TypeDef, APB1FZ);
constexpr std::uint32_t apb2fz_offset = offsetof(DBGMCU_TypeDef, APB2FZ);
constexpr std::uint32_t cr_writable =
    DBGMCU_CR_DBG_SLEEP | DBGMCU_CR_DBG_STOP | DBGMCU_CR_DBG_STANDBY | DBGMCU_CR_TRACE_IOEN;

constexpr std::uint32_t uid_offset = UID_BASE - OTP_BASE;
constexpr std::uint32_t flash_size_word = (FLASHSIZE_BASE - OTP_BASE) & ~3U;
constexpr unsigned flash_size_shift = 8 * ((FLASHSIZE_BASE - OTP_BASE) % 4);
constexpr std::uint32_t erased = 0xFFFFFFFFU;

}  // namespace

std::uint32_t DebugMcu::base() const { return DBGMCU_BASE; }

std::optional<std::uint32_t> DebugMcu::peek_register(std::uint32_t offset) const {
  switch (offset) {
    case idcode_offset: return DBGMCU_IDCODE_STM32F407;
    case cr_offset: return cr_;
    case apb1fz_offset: return apb1fz_;
    case apb2fz_offset: return apb2fz_;
    default: return std::nullopt;
  }
}

bool DebugMcu::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  switch (offset) {
    case idcode_offset: return true;
    case cr_offset: cr_ = merge(cr_, value, lanes, cr_writable); return true;
    case apb1fz_offset: apb1fz_ = merge(apb1fz_, value, lanes, ~0U); return true;
    case apb2fz_offset: apb2fz_ = merge(apb2fz_, value, lanes, ~0U); return true;
    default: return false;
  }
}

std::uint32_t DeviceSignature::base() const { return OTP_BASE; }

std::optional<std::uint32_t> DeviceSignature::peek_register(std::uint32_t offset) const {
  if (offset >= uid_offset && offset < uid_offset + 4 * unique_id.size()) {
    return unique_id[(offset - uid_offset) / 4];
  }
  if (offset == flash_size_word) {
    // The flash-size halfword sits in the upper half; the lower half is unprogrammed.
    return (FLASHSIZE_STM32F407VG << flash_size_shift) | (erased >> (32 - flash_size_shift));
  }
  return erased;  // OTP and its lock bytes, never programmed, and the unused signature bytes
}

}  // namespace vboard
