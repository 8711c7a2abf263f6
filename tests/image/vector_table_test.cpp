// The exception vector table at the start of flash: the stack pointer, the reset entry, the nine
// system handlers, the sample interrupt, and every other interrupt parked on Default_Handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/device.h"
#include "image_support.h"
#include "system_facts.h"

namespace {

using image_test::image;

// These tests read the linked image word by word and check what the core and the interrupt
// controller would fetch from it. Expected values come from the image's symbol table, from the
// device header and from fixed numbers, so the table is checked against independent sources. The
// small helpers turn a word index, a handler name or an interrupt number into a comparable value.
// Together the tests account for words 0 to 15, the ADC's word, the empty word 95 and the 80 words
// left to Default_Handler.
constexpr std::uint32_t vector_words = facts::vector_count;

// Reads one table entry by word index, so word 34 comes from FLASH_BASE + 136. An address the
// image does not cover throws, which fails the calling test instead of comparing a made-up value.
std::uint32_t vector(std::uint32_t word) {
  const auto value = image().read_word(FLASH_BASE + 4U * word);
  if (!value) {
    throw std::runtime_error("vector word " + std::to_string(word) + " is not in the image");
  }
  return *value;
}

// A handler's vector: its address with bit 0 set, since the core runs Thumb code only.
std::uint32_t thumb(const std::string& name) { return image().address_of(name) | 1U; }

// Device interrupts follow the 16 words of the core's own entries, so interrupt 0 is word 16 and
// interrupt 81 is word 97.
std::uint32_t device_word(IRQn_Type irq) { return 16U + static_cast<std::uint32_t>(irq); }

TEST(VectorTable, Holds98WordsAtTheStartOfFlash) {
  // The lookup yields null when the section is absent, so the assertion must come before the
  // fields are used.
  const vboard::Section* table = image().section(".isr_vector");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->address, FLASH_BASE);
  EXPECT_EQ(table->size, 4U * vector_words);
  EXPECT_EQ(image().address_of("g_pfnVectors"), FLASH_BASE);
}

TEST(VectorTable, InitialStackPointerIsTheEndOfRam) {
  // The stack grows down and the core decrements before it stores, so the initial value is one
  // past the last RAM byte: the first word pushed lands at 0x2001FFFC. SRAM_END is the last byte
  // itself, hence the + 1.
  EXPECT_EQ(vector(0), 0x20020000U);
  EXPECT_EQ(vector(0), SRAM_END + 1U);
  EXPECT_EQ(vector(0), image().address_of("_estack"));
}

TEST(VectorTable, ResetEntersResetHandlerInThumbState) {
  EXPECT_EQ(vector(1), thumb("Reset_Handler"));
  // The ELF entry point must carry the Thumb bit too, so a loader that starts there enters the
  // same code as a hardware reset.
  EXPECT_EQ(image().entry(), thumb("Reset_Handler"));
  EXPECT_TRUE(image().symbol("Reset_Handler")->weak);
}

TEST(VectorTable, ReservedWordsAreZero) {
  // These are the gaps between the system handlers, and they must hold zero rather than
  // Default_Handler.
  for (const std::uint32_t word : {7U, 8U, 9U, 10U, 13U}) {
    EXPECT_EQ(vector(word), 0U) << "word " << word;
  }
}

// Number 79 has no handler, yet its word 16 + 79 = 95 must stay in the table, or the entries for
// 80 and 81 would move down by one.
TEST(VectorTable, MissingInterrupt79IsZero) { EXPECT_EQ(vector(95), 0U); }

struct SystemHandler {
  std::uint32_t word;
  const char* name;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct, with a pointer in place of the name.
void PrintTo(const SystemHandler& h, std::ostream* os) { *os << h.name << " in word " << h.word; }

class SystemHandlerWord : public testing::TestWithParam<SystemHandler> {};

// Each system exception goes to the interrupt module's own handler, not to Default_Handler.
TEST_P(SystemHandlerWord, HoldsItsOwnHandler) {
  // The first comparison alone would also pass for a weak alias, since the name and the table word
  // would then both resolve to Default_Handler. The other two checks rule that out: the address
  // must differ and the symbol must be a strong definition.
  const SystemHandler& h = GetParam();
  EXPECT_EQ(vector(h.word), thumb(h.name));
  EXPECT_NE(vector(h.word), thumb("Default_Handler"));
  EXPECT_FALSE(image().symbol(h.name)->weak);
}

// Words 2 to 6, 11, 12, 14 and 15 fill what the stack pointer, the reset entry and the reserved
// words leave of the first 16. The handler names serve as test name suffixes, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    VectorTable, SystemHandlerWord,
    testing::Values(SystemHandler{2, "NMI_Handler"}, SystemHandler{3, "HardFault_Handler"},
                    SystemHandler{4, "MemManage_Handler"}, SystemHandler{5, "BusFault_Handler"},
                    SystemHandler{6, "UsageFault_Handler"}, SystemHandler{11, "SVC_Handler"},
                    SystemHandler{12, "DebugMon_Handler"}, SystemHandler{14, "PendSV_Handler"},
                    SystemHandler{15, "SysTick_Handler"}),
    [](const testing::TestParamInfo<SystemHandler>& info) { return std::string(info.param.name); });

TEST(VectorTable, AdcInterruptRunsTheFilterStep) {
  // 16 + 18 = 34, which ties the header's interrupt number to a fixed place in the table.
  EXPECT_EQ(device_word(ADC_IRQn), 34U);
  EXPECT_EQ(vector(device_word(ADC_IRQn)), thumb("ADC_IRQHandler"));
  EXPECT_NE(vector(device_word(ADC_IRQn)), thumb("Default_Handler"));
}

// The name is used for the symbol lookup and the number for the table word.
struct UnusedInterrupt {
  const char* name;
  IRQn_Type irq;
};

constexpr UnusedInterrupt unused_interrupts[] = {
    {"WWDG_IRQHandler", WWDG_IRQn},
    {"PVD_IRQHandler", PVD_IRQn},
    {"TAMP_STAMP_IRQHandler", TAMP_STAMP_IRQn},
    {"RTC_WKUP_IRQHandler", RTC_WKUP_IRQn},
    {"FLASH_IRQHandler", FLASH_IRQn},
    {"RCC_IRQHandler", RCC_IRQn},
    {"EXTI0_IRQHandler", EXTI0_IRQn},
    {"EXTI1_IRQHandler", EXTI1_IRQn},
    {"EXTI2_IRQHandler", EXTI2_IRQn},
    {"EXTI3_IRQHandler", EXTI3_IRQn},
    {"EXTI4_IRQHandler", EXTI4_IRQn},
    {"DMA1_Stream0_IRQHandler", DMA1_Stream0_IRQn},
    {"DMA1_Stream1_IRQHandler", DMA1_Stream1_IRQn},
    {"DMA1_Stream2_IRQHandler", DMA1_Stream2_IRQn},
    {"DMA1_Stream3_IRQHandler", DMA1_Stream3_IRQn},
    {"DMA1_Stream4_IRQHandler", DMA1_Stream4_IRQn},
    {"DMA1_Stream5_IRQHandler", DMA1_Stream5_IRQn},
    {"DMA1_Stream6_IRQHandler", DMA1_Stream6_IRQn},
    {"CAN1_TX_IRQHandler", CAN1_TX_IRQn},
    {"CAN1_RX0_IRQHandler", CAN1_RX0_IRQn},
    {"CAN1_RX1_IRQHandler", CAN1_RX1_IRQn},
    {"CAN1_SCE_IRQHandler", CAN1_SCE_IRQn},
    {"EXTI9_5_IRQHandler", EXTI9_5_IRQn},
    {"TIM1_BRK_TIM9_IRQHandler", TIM1_BRK_TIM9_IRQn},
    {"TIM1_UP_TIM10_IRQHandler", TIM1_UP_TIM10_IRQn},
    {"TIM1_TRG_COM_TIM11_IRQHandler", TIM1_TRG_COM_TIM11_IRQn},
    {"TIM1_CC_IRQHandler", TIM1_CC_IRQn},
    {"TIM2_IRQHandler", TIM2_IRQn},
    {"TIM3_IRQHandler", TIM3_IRQn},
    {"TIM4_IRQHandler", TIM4_IRQn},
    {"I2C1_EV_IRQHandler", I2C1_EV_IRQn},
    {"I2C1_ER_IRQHandler", I2C1_ER_IRQn},
    {"I2C2_EV_IRQHandler", I2C2_EV_IRQn},
    {"I2C2_ER_IRQHandler", I2C2_ER_IRQn},
    {"SPI1_IRQHandler", SPI1_IRQn},
    {"SPI2_IRQHandler", SPI2_IRQn},
    {"USART1_IRQHandler", USART1_IRQn},
    {"USART2_IRQHandler", USART2_IRQn},
    {"USART3_IRQHandler", USART3_IRQn},
    {"EXTI15_10_IRQHandler", EXTI15_10_IRQn},
    {"RTC_Alarm_IRQHandler", RTC_Alarm_IRQn},
    {"OTG_FS_WKUP_IRQHandler", OTG_FS_WKUP_IRQn},
    {"TIM8_BRK_TIM12_IRQHandler", TIM8_BRK_TIM12_IRQn},
    {"TIM8_UP_TIM13_IRQHandler", TIM8_UP_TIM13_IRQn},
    {"TIM8_TRG_COM_TIM14_IRQHandler", TIM8_TRG_COM_TIM14_IRQn},
    {"TIM8_CC_IRQHandler", TIM8_CC_IRQn},
    {"DMA1_Stream7_IRQHandler", DMA1_Stream7_IRQn},
    {"FSMC_IRQHandler", FSMC_IRQn},
    {"SDIO_IRQHandler", SDIO_IRQn},
    {"TIM5_IRQHandler", TIM5_IRQn},
    {"SPI3_IRQHandler", SPI3_IRQn},
    {"UART4_IRQHandler", UART4_IRQn},
    {"UART5_IRQHandler", UART5_IRQn},
    {"TIM6_DAC_IRQHandler", TIM6_DAC_IRQn},
    {"TIM7_IRQHandler", TIM7_IRQn},
    {"DMA2_Stream0_IRQHandler", DMA2_Stream0_IRQn},
    {"DMA2_Stream1_IRQHandler", DMA2_Stream1_IRQn},
    {"DMA2_Stream2_IRQHandler", DMA2_Stream2_IRQn},
    {"DMA2_Stream3_IRQHandler", DMA2_Stream3_IRQn},
    {"DMA2_Stream4_IRQHandler", DMA2_Stream4_IRQn},
    {"ETH_IRQHandler", ETH_IRQn},
    {"ETH_WKUP_IRQHandler", ETH_WKUP_IRQn},
    {"CAN2_TX_IRQHandler", CAN2_TX_IRQn},
    {"CAN2_RX0_IRQHandler", CAN2_RX0_IRQn},
    {"CAN2_RX1_IRQHandler", CAN2_RX1_IRQn},
    {"CAN2_SCE_IRQHandler", CAN2_SCE_IRQn},
    {"OTG_FS_IRQHandler", OTG_FS_IRQn},
    {"DMA2_Stream5_IRQHandler", DMA2_Stream5_IRQn},
    {"DMA2_Stream6_IRQHandler", DMA2_Stream6_IRQn},
    {"DMA2_Stream7_IRQHandler", DMA2_Stream7_IRQn},
    {"USART6_IRQHandler", USART6_IRQn},
    {"I2C3_EV_IRQHandler", I2C3_EV_IRQn},
    {"I2C3_ER_IRQHandler", I2C3_ER_IRQn},
    {"OTG_HS_EP1_OUT_IRQHandler", OTG_HS_EP1_OUT_IRQn},
    {"OTG_HS_EP1_IN_IRQHandler", OTG_HS_EP1_IN_IRQn},
    {"OTG_HS_WKUP_IRQHandler", OTG_HS_WKUP_IRQn},
    {"OTG_HS_IRQHandler", OTG_HS_IRQn},
    {"DCMI_IRQHandler", DCMI_IRQn},
    {"HASH_RNG_IRQHandler", HASH_RNG_IRQn},
    {"FPU_IRQHandler", FPU_IRQn},
};

// Every interrupt the firmware does not handle keeps its weak name, bound to Default_Handler,
// in the word of its number.
TEST(VectorTable, EveryOtherInterruptGoesToDefaultHandler) {
  // A set drops duplicates, so its final size shows whether two rows of the table share an
  // interrupt number.
  std::set<std::uint32_t> words;
  for (const UnusedInterrupt& u : unused_interrupts) {
    SCOPED_TRACE(u.name);
    const vboard::Symbol* s = image().symbol(u.name);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->weak);
    // An alias has its target's address. Setting bit 0 on both sides makes the comparison
    // independent of whether the symbol value carries the Thumb bit.
    EXPECT_EQ(s->value | 1U, thumb("Default_Handler"));
    EXPECT_EQ(vector(device_word(u.irq)), thumb("Default_Handler"));
    words.insert(device_word(u.irq));
  }
  // 80 distinct words: all device interrupts but the ADC's (18) and the missing 79.
  EXPECT_EQ(words.size(), 80U);
  // The size alone would not show which words were left out, so the two exclusions are checked by
  // number: 34 and 95.
  EXPECT_EQ(words.count(device_word(ADC_IRQn)), 0U);
  EXPECT_EQ(words.count(95U), 0U);
}

// Default_Handler is one Thumb branch to itself ("b ." is 0xE7FE).
TEST(VectorTable, DefaultHandlerLoopsOnItself) {
  const auto code = image().read(image().address_of("Default_Handler"), 2);
  ASSERT_TRUE(code);
  // Thumb code is stored little-endian, so the bytes FE E7 combine to 0xE7FE. The branch offset in
  // it is -4, counted from the instruction's address plus 4, which leads back to the branch
  // itself.
  EXPECT_EQ((*code)[0] | ((*code)[1] << 8), 0xE7FE);
  // Both labels at one address mean that no instruction runs before the loop is entered.
  EXPECT_EQ(image().address_of("Infinite_Loop"), image().address_of("Default_Handler"));
}

}  // namespace
