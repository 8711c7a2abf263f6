// What every model shows the bus: nothing decoded at reserved offsets (the board reads 0 there,
// except where a model refuses a register it leaves out), byte and halfword lanes of a
// register, and no access of an odd size or alignment.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_chip.h"
#include "models/adc.h"
#include "models/dac.h"
#include "models/flash.h"
#include "models/gpio.h"
#include "models/pwr.h"
#include "models/rcc.h"
#include "models/tim5.h"

namespace models_test {
namespace {

using Factory = std::function<std::unique_ptr<vboard::Peripheral>(FakeChip&)>;

template <typename Model>
Factory make() {
  return [](FakeChip& chip) { return std::make_unique<Model>(chip); };
}

struct ReservedCase {
  std::string name;
  Factory model;
  std::uint32_t offset;
  bool refused = false;  // a register the chip has there, left out on purpose: a bus fault
};

class Reserved : public ::testing::TestWithParam<ReservedCase> {};

TEST_P(Reserved, DecodesNothing) {
  FakeChip chip;
  const auto model = GetParam().model(chip);
  EXPECT_EQ(model->read(GetParam().offset, 4), std::nullopt);
  EXPECT_EQ(model->peek(GetParam().offset), std::nullopt);
  EXPECT_FALSE(model->write(GetParam().offset, 0, 4));
  EXPECT_FALSE(model->write(GetParam().offset, 0, 1));
  EXPECT_EQ(model->refuses_unmodelled(GetParam().offset), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Reserved,
    ::testing::Values(
        ReservedCase{"RccBetweenResetRegisters", make<vboard::Rcc>(), 0x1C},
        ReservedCase{"RccAfterPllI2s", make<vboard::Rcc>(), 0x88},
        ReservedCase{"FlashKeyRegister", make<vboard::FlashInterface>(), 0x04, true},
        ReservedCase{"FlashOptionControl", make<vboard::FlashInterface>(), 0x14, true},
        ReservedCase{"FlashAfterOptcr", make<vboard::FlashInterface>(), 0x18},
        ReservedCase{"PwrAfterCsr", make<vboard::Pwr>(), 0x08},
        ReservedCase{"GpioAfterAfrh",
                     [](FakeChip& chip) { return std::make_unique<vboard::Gpio>(chip, 'A'); },
                     0x28},
        ReservedCase{"AdcAfterDr", make<vboard::Adc>(), 0x50},
        ReservedCase{"AdcAfterCdr", make<vboard::Adc>(), 0x30C},
        ReservedCase{"DacAfterSr", make<vboard::Dac>(), 0x38},
        ReservedCase{"Tim5Rcr", make<vboard::Tim5>(), 0x30},
        ReservedCase{"Tim5Bdtr", make<vboard::Tim5>(), 0x44},
        ReservedCase{"Tim5AfterOr", make<vboard::Tim5>(), 0x54}),
    [](const auto& info) { return info.param.name; });

TEST(Bus, NarrowReadsReturnTheirLanesAndOddAccessesAreRefused) {
  FakeChip chip;
  vboard::Rcc rcc(chip);
  const std::uint32_t pllcfgr = 0x04;  // 0x24003010 at reset
  EXPECT_EQ(rcc.read(pllcfgr, 1), 0x10U);
  EXPECT_EQ(rcc.read(pllcfgr + 1, 1), 0x30U);
  EXPECT_EQ(rcc.read(pllcfgr + 2, 2), 0x2400U);
  EXPECT_EQ(rcc.peek(pllcfgr + 2), 0x2400U);
  EXPECT_EQ(rcc.read(pllcfgr + 1, 2), std::nullopt);  // misaligned halfword
  EXPECT_EQ(rcc.read(pllcfgr + 2, 4), std::nullopt);  // misaligned word
  EXPECT_EQ(rcc.read(pllcfgr, 3), std::nullopt);
  EXPECT_FALSE(rcc.write(pllcfgr, 0, 8));
  ASSERT_TRUE(rcc.write(pllcfgr + 3, 0x0F, 1));  // PLLQ's byte; its reserved bit 29 stays 1
  EXPECT_EQ(rcc.read(pllcfgr, 4), 0x2F003010U);
}

}  // namespace
}  // namespace models_test
