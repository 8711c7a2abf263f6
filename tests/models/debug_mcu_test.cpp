// The identity a debugger reads: DBGMCU's device ID code (read-only) and freeze registers, and
// the device signature's unique ID and flash size, read by word and by halfword.
#include <gtest/gtest.h>

#include <cstddef>

#include "fake_chip.h"
#include "models/debug_mcu.h"
#include "platform/device.h"

namespace models_test {
namespace {

TEST(DebugMcu, IdCodeNamesTheStm32F407AndIgnoresWrites) {
  FakeChip chip;
  vboard::DebugMcu dbgmcu(chip);
  EXPECT_EQ(dbgmcu.base(), DBGMCU_BASE);
  const auto id = dbgmcu.read(offsetof(DBGMCU_TypeDef, IDCODE), 4);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id & DBGMCU_IDCODE_DEV_ID_Msk, 0x413U);  // STM32F405/407/415/417
  EXPECT_EQ(*id >> DBGMCU_IDCODE_REV_ID_Pos, 0x1001U);  // revision Z
  EXPECT_TRUE(dbgmcu.write(offsetof(DBGMCU_TypeDef, IDCODE), 0, 4));
  EXPECT_EQ(dbgmcu.read(offsetof(DBGMCU_TypeDef, IDCODE), 4), id);
  EXPECT_TRUE(dbgmcu.write(offsetof(DBGMCU_TypeDef, APB1FZ), DBGMCU_APB1FZ_DBG_TIM5_STOP, 4));
  EXPECT_EQ(dbgmcu.read(offsetof(DBGMCU_TypeDef, APB1FZ), 4), DBGMCU_APB1FZ_DBG_TIM5_STOP);
}

TEST(DeviceSignature, HoldsAFixedUniqueIdAndTheFlashSizeAndRefusesWrites) {
  FakeChip chip;
  vboard::DeviceSignature signature(chip);
  const std::uint32_t uid = UID_BASE - signature.base();
  for (std::size_t word = 0; word < vboard::DeviceSignature::unique_id.size(); ++word) {
    EXPECT_EQ(signature.read(uid + 4 * static_cast<std::uint32_t>(word), 4), vboard::DeviceSignature::unique_id[word]);
  }
  EXPECT_EQ(signature.read(FLASHSIZE_BASE - signature.base(), 2), FLASHSIZE_STM32F407VG);
  EXPECT_EQ(signature.read(0, 4), 0xFFFFFFFFU);  // unprogrammed OTP
  EXPECT_FALSE(signature.write(uid, 0, 4));
  EXPECT_TRUE(signature.refuses_unmodelled(uid));
}

}  // namespace
}  // namespace models_test
