// The SVD file the build writes (build/host/morvane.svd), read by xmllint as a debugger front end
// reads it: well-formed XML, each modelled block at its platform address, fields where the
// platform puts them, names unique where SVD needs them to be.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <sstream>
#include <string>

#include "platform/device.h"
#include "process.h"
#include "test_folder.h"

namespace morvane::run {
namespace {

using testing::run_process;
using testing::TestFolder;

// xmllint --xpath EXPRESSION on the SVD file: what it printed.
std::string xpath(const std::string& expression) {
  TestFolder folder;
  const auto result = run_process("/usr/bin/env", {"xmllint", "--xpath", expression, MORVANE_SVD}, folder.path());
  EXPECT_EQ(result.exit_code, 0) << expression << ": " << result.err;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends the answer with a newline
  return out;
}

std::string field(const std::string& peripheral, const std::string& reg, const std::string& name,
                  const std::string& what) {
  return xpath("string(/device/peripherals/peripheral[name='" + peripheral + "']/registers/register[name='" + reg +
               "']/fields/field[name='" + name + "']/" + what + ")");
}

TEST(SvdFile, IsWellFormedXmlWithEveryModelledBlock) {
  TestFolder folder;
  const auto parsed = run_process("/usr/bin/env", {"xmllint", "--noout", MORVANE_SVD}, folder.path());
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  EXPECT_EQ(xpath("string(/device/@schemaVersion)"), "1.3");
  struct Block {
    const char* name;
    std::uint32_t base;
  };
  for (const Block& b : {Block{"RCC", RCC_BASE}, Block{"FLASH", FLASH_R_BASE}, Block{"PWR", PWR_BASE},
                         Block{"GPIOA", GPIOA_BASE}, Block{"GPIOE", GPIOE_BASE}, Block{"ADC1", ADC1_BASE},
                         Block{"ADC2", ADC2_BASE}, Block{"ADC123_COMMON", ADC123_COMMON_BASE},
                         Block{"DAC", DAC_BASE}, Block{"TIM5", TIM5_BASE}, Block{"DBGMCU", DBGMCU_BASE}}) {
    char base[16];
    std::snprintf(base, sizeof base, "0x%08X", b.base);
    EXPECT_EQ(xpath(std::string("string(/device/peripherals/peripheral[name='") + b.name + "']/baseAddress)"), base)
        << b.name;
  }
}

TEST(SvdFile, FieldsSitWhereThePlatformPutsThem) {
  struct Case {
    const char* peripheral;
    const char* reg;
    const char* name;
    std::uint32_t mask;
  };
  for (const Case& c : {Case{"ADC1", "CR2", "EXTSEL", ADC_CR2_EXTSEL_Msk}, Case{"ADC1", "CR1", "EOCIE", ADC_CR1_EOCIE},
                        Case{"RCC", "PLLCFGR", "PLLN", RCC_PLLCFGR_PLLN_Msk},
                        Case{"TIM5", "CR1", "CEN", TIM_CR1_CEN},
                        Case{"GPIOE", "MODER", "MODER8", GPIO_MODER_FIELD_Msk << (2 * 8)},
                        Case{"GPIOA", "AFRH", "AFRH9", GPIO_AFR_FIELD_Msk << (4 * 1)},
                        Case{"DBGMCU", "IDCODE", "DEV_ID", DBGMCU_IDCODE_DEV_ID_Msk}}) {
    EXPECT_EQ(field(c.peripheral, c.reg, c.name, "bitOffset"), std::to_string(std::countr_zero(c.mask))) << c.name;
    EXPECT_EQ(field(c.peripheral, c.reg, c.name, "bitWidth"), std::to_string(std::popcount(c.mask))) << c.name;
  }
  EXPECT_EQ(xpath("string(/device/peripherals/peripheral[name='ADC1']/registers/register[name='DR']/access)"),
            "read-only");
}

TEST(SvdFile, NamesAreUniqueWithinTheirParent) {
  // No register name twice in one block, no field name twice in one register.
  EXPECT_EQ(xpath("count(//register[name = preceding-sibling::register/name])"), "0");
  EXPECT_EQ(xpath("count(//field[name = preceding-sibling::field/name])"), "0");
  EXPECT_EQ(xpath("count(//peripheral[name = preceding-sibling::peripheral/name])"), "0");
}

}  // namespace
}  // namespace morvane::run
