// The register facts of the modelled peripheral blocks, for the debugger's register view and the
// SVD file: each block's registers (offsets from the platform's structs) and their fields (masks
// from the platform's field constants), so no number here is a second copy of a platform fact.
#include "debug/register_facts.h"

#include <cstddef>

#include "platform/device.h"

namespace vboard::debug {
namespace {

// Each FieldFact row gives a field's name, its mask in place within the register, and the text
// shown for it. The mask fixes both position and width, so a row needs no separate shift. A
// field's access is recorded only as a prefix in its text: "ro:" here, "rc_w0:" and "rc_w1:" in
// the status registers. In this register the xxxON bits are requests and the matching xxxRDY bits
// are the hardware's answer, so a source that was just switched on can show ON set and RDY still
// clear.
constexpr FieldFact rcc_cr[] = {
    {"HSION", RCC_CR_HSION, "HSI oscillator on"},
    {"HSIRDY", RCC_CR_HSIRDY, "ro: HSI stable"},
    {"HSITRIM", RCC_CR_HSITRIM_Msk, "HSI trimming"},
    {"HSICAL", RCC_CR_HSICAL_Msk, "ro: HSI factory calibration"},
    {"HSEON", RCC_CR_HSEON, "HSE oscillator on"},
    {"HSERDY", RCC_CR_HSERDY, "ro: HSE stable"},
    {"HSEBYP", RCC_CR_HSEBYP, "HSE bypassed by an external clock"},
    {"CSSON", RCC_CR_CSSON, "clock security system on"},
    {"PLLON", RCC_CR_PLLON, "main PLL on"},
    {"PLLRDY", RCC_CR_PLLRDY, "ro: main PLL locked"},
    {"PLLI2SON", RCC_CR_PLLI2SON, "I2S PLL on"},
    {"PLLI2SRDY", RCC_CR_PLLI2SRDY, "ro: I2S PLL locked"},
};
// The text explains the coding because PLLP alone does not hold its divisor: code c divides by 2 *
// (c + 1), so 0 is /2 and 3 is /8, while M, N and Q hold their factors directly. With a 16 MHz HSI
// input, M = 16, N = 336, P code 0 and Q = 7, the VCO runs at 16 / 16 * 336 = 336 MHz, the system
// output at 168 MHz and the Q output at 48 MHz.
constexpr FieldFact rcc_pllcfgr[] = {
    {"PLLM", RCC_PLLCFGR_PLLM_Msk, "input divider M, 2..63"},
    {"PLLN", RCC_PLLCFGR_PLLN_Msk, "VCO multiplier N, 50..432"},
    {"PLLP", RCC_PLLCFGR_PLLP_Msk, "system divider P: 0 /2 .. 3 /8"},
    {"PLLSRC", RCC_PLLCFGR_PLLSRC, "PLL input: 0 HSI, 1 HSE"},
    {"PLLQ", RCC_PLLCFGR_PLLQ_Msk, "48 MHz-domain divider Q, 2..15"},
};
// SW is what software asks for and SWS is what the hardware runs from, so the two differ while a
// switch is pending. The codes in the texts are field values after shifting by the mask: SWS lies
// in bits 3..2, so register bits 0x8 read as SWS = 2, the PLL. The prescaler codes have a leading
// enable bit; with that bit clear the clock passes undivided whatever the lower bits hold.
constexpr FieldFact rcc_cfgr[] = {
    {"SW", RCC_CFGR_SW_Msk, "system clock switch: 0 HSI, 1 HSE, 2 PLL"},
    {"SWS", RCC_CFGR_SWS_Msk, "ro: clock actually in use, as SW"},
    {"HPRE", RCC_CFGR_HPRE_Msk, "AHB prescaler: 0xxx /1, 1000 /2 .."},
    {"PPRE1", RCC_CFGR_PPRE1_Msk, "APB1 prescaler: 0xx /1, 100 /2, 101 /4 .."},
    {"PPRE2", RCC_CFGR_PPRE2_Msk, "APB2 prescaler, coded as PPRE1"},
};
// The port rows match the GPIO blocks in the table at the end: A to E and H. CCMDATARAMEN is set
// from reset, so this register does not start at 0, and a plain write that leaves the bit out
// turns the CCM RAM clock off.
constexpr FieldFact rcc_ahb1enr[] = {
    {"GPIOAEN", RCC_AHB1ENR_GPIOAEN, "port A clock"},
    {"GPIOBEN", RCC_AHB1ENR_GPIOBEN, "port B clock"},
    {"GPIOCEN", RCC_AHB1ENR_GPIOCEN, "port C clock"},
    {"GPIODEN", RCC_AHB1ENR_GPIODEN, "port D clock"},
    {"GPIOEEN", RCC_AHB1ENR_GPIOEEN, "port E clock"},
    {"GPIOHEN", RCC_AHB1ENR_GPIOHEN, "port H clock"},
    {"CCMDATARAMEN", RCC_AHB1ENR_CCMDATARAMEN, "CCM data RAM clock, on from reset"},
};
// DACEN gates one clock for both DAC channels; there is no enable per channel here, that is EN1
// and its channel 2 counterpart in the DAC's own CR.
constexpr FieldFact rcc_apb1enr[] = {
    {"TIM5EN", RCC_APB1ENR_TIM5EN, "TIM5 clock"},
    {"PWREN", RCC_APB1ENR_PWREN, "power interface clock"},
    {"DACEN", RCC_APB1ENR_DACEN, "DAC clock"},
};
// Each converter has its own clock enable, although the three share one common register block.
constexpr FieldFact rcc_apb2enr[] = {
    {"ADC1EN", RCC_APB2ENR_ADC1EN, "ADC1 clock"},
    {"ADC2EN", RCC_APB2ENR_ADC2EN, "ADC2 clock"},
    {"ADC3EN", RCC_APB2ENR_ADC3EN, "ADC3 clock"},
    {"SYSCFGEN", RCC_APB2ENR_SYSCFGEN, "SYSCFG clock"},
};
// The reset flags add up until RMVF is written or power is lost, so several can be set at once: a
// power-on reset also sets the pin flag. A reader looking for the cause must check the more
// specific flags before PINRSTF.
constexpr FieldFact rcc_csr[] = {
    {"LSION", RCC_CSR_LSION, "LSI oscillator on"},
    {"RMVF", RCC_CSR_RMVF, "write 1: clear the reset flags"},
    {"BORRSTF", RCC_CSR_BORRSTF, "brown-out reset"},
    {"PINRSTF", RCC_CSR_PINRSTF, "NRST pin reset"},
    {"PORRSTF", RCC_CSR_PORRSTF, "power-on/down reset"},
    {"SFTRSTF", RCC_CSR_SFTRSTF, "software reset"},
    {"IWDGRSTF", RCC_CSR_IWDGRSTF, "independent watchdog reset"},
    {"WWDGRSTF", RCC_CSR_WWDGRSTF, "window watchdog reset"},
    {"LPWRRSTF", RCC_CSR_LPWRRSTF, "low-power reset"},
};
// LATENCY has to suit the core clock at every moment: it is raised before the clock goes up and
// lowered only after the clock has come down. The two cache reset bits take effect only while the
// cache concerned is off.
constexpr FieldFact flash_acr[] = {
    {"LATENCY", FLASH_ACR_LATENCY_Msk, "wait states, 0..7"},
    {"PRFTEN", FLASH_ACR_PRFTEN, "prefetch buffer on"},
    {"ICEN", FLASH_ACR_ICEN, "instruction cache on"},
    {"DCEN", FLASH_ACR_DCEN, "data cache on"},
    {"ICRST", FLASH_ACR_ICRST, "instruction cache reset"},
    {"DCRST", FLASH_ACR_DCRST, "data cache reset"},
};
// VOS is a single bit here even though its constant is a _Msk one, so its only values are the two
// in the text.
constexpr FieldFact pwr_cr[] = {
    {"DBP", PWR_CR_DBP, "backup domain write access"},
    {"VOS", PWR_CR_VOS_Msk, "regulator voltage scale: 1 scale 1, 0 scale 2"},
};
// VOSRDY answers the VOS request in PWR_CR, in the same way as the ready bits of RCC_CR answer
// their enables.
constexpr FieldFact pwr_csr[] = {
    {"VOSRDY", PWR_CSR_VOSRDY, "ro: regulator scale ready"},
};
// With rc_w0 a written 0 clears the flag and a written 1 leaves it alone. To clear OVR by itself,
// software writes the complement of its mask; writing the mask would clear every other flag and
// keep OVR.
constexpr FieldFact adc_sr[] = {
    {"AWD", ADC_SR_AWD, "rc_w0: analog watchdog event"},
    {"EOC", ADC_SR_EOC, "rc_w0: regular end of conversion; also cleared by reading DR"},
    {"JEOC", ADC_SR_JEOC, "rc_w0: injected end of conversion"},
    {"JSTRT", ADC_SR_JSTRT, "rc_w0: injected conversion started"},
    {"STRT", ADC_SR_STRT, "rc_w0: regular conversion started"},
    {"OVR", ADC_SR_OVR, "rc_w0: overrun, a result lost before it was read"},
};
// Two fields are coded rather than literal. RES code r gives 12 - 2r bits, so 0 is 12 bit, 1 is 10
// bit and 3 is 6 bit; DISCNUM holds the count less one, so 0 means one channel per trigger.
constexpr FieldFact adc_cr1[] = {
    {"AWDCH", ADC_CR1_AWDCH_Msk, "watchdog channel"},
    {"EOCIE", ADC_CR1_EOCIE, "interrupt on EOC"},
    {"AWDIE", ADC_CR1_AWDIE, "interrupt on watchdog event"},
    {"JEOCIE", ADC_CR1_JEOCIE, "interrupt on JEOC"},
    {"SCAN", ADC_CR1_SCAN, "scan the whole sequence"},
    {"AWDSGL", ADC_CR1_AWDSGL, "watchdog on one channel"},
    {"JAUTO", ADC_CR1_JAUTO, "automatic injected conversion"},
    {"DISCEN", ADC_CR1_DISCEN, "discontinuous regular mode"},
    {"JDISCEN", ADC_CR1_JDISCEN, "discontinuous injected mode"},
    {"DISCNUM", ADC_CR1_DISCNUM_Msk, "discontinuous channel count - 1"},
    {"JAWDEN", ADC_CR1_JAWDEN, "watchdog on injected channels"},
    {"AWDEN", ADC_CR1_AWDEN, "watchdog on regular channels"},
    {"RES", ADC_CR1_RES_Msk, "resolution: 0 12 bit .. 3 6 bit"},
    {"OVRIE", ADC_CR1_OVRIE, "interrupt on overrun"},
};
// EXTSEL picks a trigger source but has no effect while EXTEN is 0, so the two must be read
// together; JEXTSEL and JEXTEN work the same way. The hardware clears SWSTART and JSWSTART once
// the conversion starts, so they normally read 0 even on a converter started by software. With
// EOCS clear, EOC comes only at the end of the whole sequence.
constexpr FieldFact adc_cr2[] = {
    {"ADON", ADC_CR2_ADON, "converter on"},
    {"CONT", ADC_CR2_CONT, "continuous conversion"},
    {"DMA", ADC_CR2_DMA, "DMA requests"},
    {"DDS", ADC_CR2_DDS, "DMA requests after the last transfer"},
    {"EOCS", ADC_CR2_EOCS, "EOC after each conversion (and overrun detection)"},
    {"ALIGN", ADC_CR2_ALIGN, "left-aligned data"},
    {"JEXTSEL", ADC_CR2_JEXTSEL_Msk, "injected trigger selection"},
    {"JEXTEN", ADC_CR2_JEXTEN_Msk, "injected trigger edge"},
    {"JSWSTART", ADC_CR2_JSWSTART, "start injected conversion"},
    {"EXTSEL", ADC_CR2_EXTSEL_Msk, "regular trigger selection"},
    {"EXTEN", ADC_CR2_EXTEN_Msk, "regular trigger edge: 0 off, 1 rising, 2 falling, 3 both"},
    {"SWSTART", ADC_CR2_SWSTART, "start regular conversion (software)"},
};
// Only channels 1 and 2 have rows, the inputs on PA1 and PA2. Each channel takes three bits,
// channel n starting at bit 3n, so SMP1 is mask 0x38 and SMP2 is 0x1C0. The value is a code for a
// number of ADC clocks, not the number itself.
constexpr FieldFact adc_smpr2[] = {
    {"SMP1", ADC_SMPR2_SMP1_Msk, "channel 1 sampling time"},
    {"SMP2", ADC_SMPR2_SMP2_Msk, "channel 2 sampling time"},
};
// L is the length less one, so the reset value 0 already means a sequence of one conversion.
constexpr FieldFact adc_sqr1[] = {
    {"L", ADC_SQR1_L_Msk, "regular sequence length - 1"},
};
// Rank 1 is the first conversion of the sequence, and the only one when SQR1.L is 0. The field
// holds a channel number, so 2 here means channel 2.
constexpr FieldFact adc_sqr3[] = {
    {"SQ1", ADC_SQR3_SQ1_Msk, "channel of rank 1"},
};
// These settings apply to all the converters together, which is why they sit apart from CR1 and
// CR2. ADCPRE code p divides PCLK2 by 2 * (p + 1): at 84 MHz, code 1 gives 84 / 4 = 21 MHz. DELAY
// matters only in the interleaved modes, where 0 means 5 ADC clocks.
constexpr FieldFact adc_common_ccr[] = {
    {"MULTI", ADC_CCR_MULTI_Msk, "multi-ADC mode: 0 independent"},
    {"DELAY", ADC_CCR_DELAY_Msk, "delay between two samplings (interleaved), 5 + n cycles"},
    {"DDS", ADC_CCR_DDS, "multi-mode DMA requests after the last transfer"},
    {"DMA", ADC_CCR_DMA_Msk, "multi-mode DMA access mode: 0 off"},
    {"ADCPRE", ADC_CCR_ADCPRE_Msk, "ADC clock = PCLK2 / (2, 4, 6, 8)"},
    {"VBATE", ADC_CCR_VBATE, "VBAT channel on"},
    {"TSVREFE", ADC_CCR_TSVREFE, "temperature sensor and VREFINT on"},
};
// Only channel 1 is listed, since channel 2 repeats the layout 16 bits higher: EN1 is bit 0 and
// channel 2's enable is bit 16. TSEL1 counts only while TEN1 is set. BOFF1 is inverted, so 0 means
// the output buffer is on.
constexpr FieldFact dac_cr[] = {
    {"EN1", DAC_CR_EN1, "channel 1 on"},
    {"BOFF1", DAC_CR_BOFF1, "channel 1 output buffer off"},
    {"TEN1", DAC_CR_TEN1, "channel 1 trigger on (else DHR moves to DOR after one APB1 clock)"},
    {"TSEL1", DAC_CR_TSEL1_Msk, "channel 1 trigger selection"},
    {"WAVE1", DAC_CR_WAVE1_Msk, "channel 1 wave generation: 0 off, 1 noise, 2 triangle"},
    {"MAMP1", DAC_CR_MAMP1_Msk, "channel 1 noise mask / triangle amplitude"},
    {"DMAEN1", DAC_CR_DMAEN1, "channel 1 DMA requests"},
    {"DMAUDRIE1", DAC_CR_DMAUDRIE1, "channel 1 DMA underrun interrupt"},
};
// Both bits can go in one write, which updates the two outputs together. They act only on a
// channel whose trigger is on and set to software.
constexpr FieldFact dac_swtrigr[] = {
    {"SWTRIG1", DAC_SWTRIGR_SWTRIG1, "software trigger, channel 1"},
    {"SWTRIG2", DAC_SWTRIGR_SWTRIG2, "software trigger, channel 2"},
};
// These flags follow the opposite rule to the ADC and timer flags: a written 1 clears and a
// written 0 leaves the flag. Both channels are listed here, unlike in CR, though they too lie 16
// bits apart.
constexpr FieldFact dac_sr[] = {
    {"DMAUDR1", DAC_SR_DMAUDR1, "rc_w1: channel 1 DMA underrun"},
    {"DMAUDR2", DAC_SR_DMAUDR2, "rc_w1: channel 2 DMA underrun"},
};
// URS and UDIS differ: UDIS stops update events altogether, while URS only keeps a software update
// from raising the flag. With ARPE clear, a new ARR value acts at once instead of at the next
// update.
constexpr FieldFact tim_cr1[] = {
    {"CEN", TIM_CR1_CEN, "counter on"},
    {"UDIS", TIM_CR1_UDIS, "update events disabled"},
    {"URS", TIM_CR1_URS, "update request only on overflow"},
    {"OPM", TIM_CR1_OPM, "one-pulse mode"},
    {"DIR", TIM_CR1_DIR, "count down"},
    {"CMS", TIM_CR1_CMS_Msk, "centre-aligned mode: 0 edge-aligned"},
    {"ARPE", TIM_CR1_ARPE, "auto-reload buffered"},
    {"CKD", TIM_CR1_CKD_Msk, "filter clock division: 0 /1, 1 /2, 2 /4"},
};
// MMS chooses which internal event leaves the timer as TRGO for other peripherals; code 2 sends
// one pulse per update, that is once per counter period in edge-aligned mode.
constexpr FieldFact tim_cr2[] = {
    {"CCDS", TIM_CR2_CCDS, "DMA request on update"},
    {"MMS", TIM_CR2_MMS_Msk, "master mode (TRGO): 0 reset, 1 enable, 2 update .."},
    {"TI1S", TIM_CR2_TI1S, "TI1 from the XOR of CH1..CH3"},
};
// With SMS at 0 and ECE clear the counter runs from the internal clock, and TS then selects
// nothing that drives it.
constexpr FieldFact tim_smcr[] = {
    {"SMS", TIM_SMCR_SMS_Msk, "slave mode: 0 off (internal clock)"},
    {"TS", TIM_SMCR_TS_Msk, "trigger selection"},
    {"MSM", TIM_SMCR_MSM, "master/slave synchronisation delay"},
    {"ETF", TIM_SMCR_ETF_Msk, "external trigger filter"},
    {"ETPS", TIM_SMCR_ETPS_Msk, "external trigger prescaler"},
    {"ECE", TIM_SMCR_ECE, "external clock mode 2"},
    {"ETP", TIM_SMCR_ETP, "external trigger inverted"},
};
// These bits gate only the interrupt: the flags in SR are set by their events whether or not the
// enable is on.
constexpr FieldFact tim_dier[] = {
    {"UIE", TIM_DIER_UIE, "interrupt on update"},
    {"CC1IE", TIM_DIER_CC1IE, "interrupt on channel 1 event"},
};
// As in the ADC, a written 0 clears. UIF is not cleared by entering the handler, so an interrupt
// that leaves it set is entered again.
constexpr FieldFact tim_sr[] = {
    {"UIF", TIM_SR_UIF, "rc_w0: update event"},
    {"CC1IF", TIM_SR_CC1IF, "rc_w0: channel 1 compare match"},
    {"TIF", TIM_SR_TIF, "rc_w0: trigger event"},
};
// Writing UG is how a new PSC value is brought into use without waiting for an overflow, because
// PSC is buffered. It also sets UIF unless URS or UDIS prevents it.
constexpr FieldFact tim_egr[] = {
    {"UG", TIM_EGR_UG, "generate an update: reload PSC, clear CNT"},
    {"CC1G", TIM_EGR_CC1G, "generate a channel 1 event"},
    {"TG", TIM_EGR_TG, "generate a trigger event"},
};
// The names below CC1S hold for an output channel. When CC1S is not 0 the channel is a capture
// input and the hardware gives the same bits other meanings, so CC1S has to be read first.
constexpr FieldFact tim_ccmr1[] = {
    {"CC1S", TIM_CCMR1_CC1S_Msk, "channel 1 direction: 0 output"},
    {"OC1FE", TIM_CCMR1_OC1FE, "channel 1 fast compare"},
    {"OC1PE", TIM_CCMR1_OC1PE, "channel 1 CCR1 preload"},
    {"OC1M", TIM_CCMR1_OC1M_Msk, "channel 1 compare mode"},
    {"OC1CE", TIM_CCMR1_OC1CE, "channel 1 cleared by ETRF"},
};
// The polarity bits also depend on CC1S: for an output CC1P inverts the level, while for a capture
// input CC1P and CC1NP together choose the edge.
constexpr FieldFact tim_ccer[] = {
    {"CC1E", TIM_CCER_CC1E, "channel 1 output / capture on"},
    {"CC1P", TIM_CCER_CC1P, "channel 1 active low"},
    {"CC1NP", TIM_CCER_CC1NP, "channel 1 complementary polarity"},
};
// The two fields split the word: DEV_ID is the low 12 bits and REV_ID the high 16, with the bits
// between them belonging to neither.
constexpr FieldFact dbgmcu_idcode[] = {
    {"DEV_ID", DBGMCU_IDCODE_DEV_ID_Msk, "device identifier"},
    {"REV_ID", DBGMCU_IDCODE_REV_ID_Msk, "silicon revision"},
};
// The first three bits keep clocks alive so that a debug connection survives the low-power mode
// named; they do not put the core into it.
constexpr FieldFact dbgmcu_cr[] = {
    {"DBG_SLEEP", DBGMCU_CR_DBG_SLEEP, "clocks kept in Sleep mode"},
    {"DBG_STOP", DBGMCU_CR_DBG_STOP, "clocks kept in Stop mode"},
    {"DBG_STANDBY", DBGMCU_CR_DBG_STANDBY, "clocks kept in Standby mode"},
    {"TRACE_IOEN", DBGMCU_CR_TRACE_IOEN, "trace pins assigned"},
};
// A RegisterFact row holds the name, the text, the field rows, the byte offset, two numbers for
// registers laid out per pin (see the GPIO table) and a read-only flag. Empty braces mean that no
// fields are described and the register is shown as a whole word. Since the offset comes from the
// struct member, reserved gaps in the block need no rows. The field arrays must stand above this
// table, which refers to them by name.
constexpr RegisterFact rcc_registers[] = {
    {"CR", "clock control", rcc_cr, offsetof(RCC_TypeDef, CR), 0, 0, false},
    {"PLLCFGR", "main PLL configuration", rcc_pllcfgr, offsetof(RCC_TypeDef, PLLCFGR), 0, 0, false},
    {"CFGR", "clock configuration", rcc_cfgr, offsetof(RCC_TypeDef, CFGR), 0, 0, false},
    {"CIR", "clock interrupt", {}, offsetof(RCC_TypeDef, CIR), 0, 0, false},
    {"AHB1RSTR", "AHB1 peripheral reset", {}, offsetof(RCC_TypeDef, AHB1RSTR), 0, 0, false},
    {"AHB2RSTR", "AHB2 peripheral reset", {}, offsetof(RCC_TypeDef, AHB2RSTR), 0, 0, false},
    {"AHB3RSTR", "AHB3 peripheral reset", {}, offsetof(RCC_TypeDef, AHB3RSTR), 0, 0, false},
    {"APB1RSTR", "APB1 peripheral reset", {}, offsetof(RCC_TypeDef, APB1RSTR), 0, 0, false},
    {"APB2RSTR", "APB2 peripheral reset", {}, offsetof(RCC_TypeDef, APB2RSTR), 0, 0, false},
    {"AHB1ENR", "AHB1 peripheral clock enable", rcc_ahb1enr, offsetof(RCC_TypeDef, AHB1ENR), 0, 0, false},
    {"AHB2ENR", "AHB2 peripheral clock enable", {}, offsetof(RCC_TypeDef, AHB2ENR), 0, 0, false},
    {"AHB3ENR", "AHB3 peripheral clock enable", {}, offsetof(RCC_TypeDef, AHB3ENR), 0, 0, false},
    {"APB1ENR", "APB1 peripheral clock enable", rcc_apb1enr, offsetof(RCC_TypeDef, APB1ENR), 0, 0, false},
    {"APB2ENR", "APB2 peripheral clock enable", rcc_apb2enr, offsetof(RCC_TypeDef, APB2ENR), 0, 0, false},
    {"AHB1LPENR", "AHB1 clock enable in sleep mode", {}, offsetof(RCC_TypeDef, AHB1LPENR), 0, 0, false},
    {"AHB2LPENR", "AHB2 clock enable in sleep mode", {}, offsetof(RCC_TypeDef, AHB2LPENR), 0, 0, false},
    {"AHB3LPENR", "AHB3 clock enable in sleep mode", {}, offsetof(RCC_TypeDef, AHB3LPENR), 0, 0, false},
    {"APB1LPENR", "APB1 clock enable in sleep mode", {}, offsetof(RCC_TypeDef, APB1LPENR), 0, 0, false},
    {"APB2LPENR", "APB2 clock enable in sleep mode", {}, offsetof(RCC_TypeDef, APB2LPENR), 0, 0, false},
    {"BDCR", "backup domain control", {}, offsetof(RCC_TypeDef, BDCR), 0, 0, false},
    {"CSR", "control and status", rcc_csr, offsetof(RCC_TypeDef, CSR), 0, 0, false},
    {"SSCGR", "spread-spectrum clock generation", {}, offsetof(RCC_TypeDef, SSCGR), 0, 0, false},
    {"PLLI2SCFGR", "I2S PLL configuration", {}, offsetof(RCC_TypeDef, PLLI2SCFGR), 0, 0, false},
};
// The last column marks read-only registers alone. KEYR and OPTKEYR are write only, and just their
// text says so, since the row has no flag for it.
constexpr RegisterFact flash_registers[] = {
    {"ACR", "access control", flash_acr, offsetof(FLASH_TypeDef, ACR), 0, 0, false},
    {"KEYR", "key (write only)", {}, offsetof(FLASH_TypeDef, KEYR), 0, 0, false},
    {"OPTKEYR", "option key (write only)", {}, offsetof(FLASH_TypeDef, OPTKEYR), 0, 0, false},
    {"SR", "status", {}, offsetof(FLASH_TypeDef, SR), 0, 0, false},
    {"CR", "control", {}, offsetof(FLASH_TypeDef, CR), 0, 0, false},
    {"OPTCR", "option control", {}, offsetof(FLASH_TypeDef, OPTCR), 0, 0, false},
};
// CR carries the request and CSR the status, so the voltage scale takes both registers to read.
constexpr RegisterFact pwr_registers[] = {
    {"CR", "control", pwr_cr, offsetof(PWR_TypeDef, CR), 0, 0, false},
    {"CSR", "control and status", pwr_csr, offsetof(PWR_TypeDef, CSR), 0, 0, false},
};
// Instead of sixteen field rows, a per-pin register gives the mask of one pin's field and the
// number of its first pin. AFR is an array of two words, so AFRH is at AFR + 4 bytes and starts at
// pin 8: pin 9 has bits 7..4 there, because (9 - 8) * 4 = 4. A mask of 0, as on IDR and ODR, means
// no per-pin split is given. The same table serves every port.
constexpr RegisterFact gpio_registers[] = {
    {"MODER", "mode, 2 bits per pin", {}, offsetof(GPIO_TypeDef, MODER), GPIO_MODER_FIELD_Msk, 0, false},
    {"OTYPER", "output type, 1 bit per pin", {}, offsetof(GPIO_TypeDef, OTYPER), GPIO_OTYPER_FIELD_Msk, 0, false},
    {"OSPEEDR", "output speed, 2 bits per pin", {}, offsetof(GPIO_TypeDef, OSPEEDR), GPIO_OSPEEDR_FIELD_Msk, 0, false},
    {"PUPDR", "pull-up / pull-down, 2 bits per pin", {}, offsetof(GPIO_TypeDef, PUPDR), GPIO_PUPDR_FIELD_Msk, 0, false},
    {"IDR", "ro: input data", {}, offsetof(GPIO_TypeDef, IDR), 0, 0, true},
    {"ODR", "output data", {}, offsetof(GPIO_TypeDef, ODR), 0, 0, false},
    {"BSRR", "write only: bit set (15..0) / reset (31..16)", {}, offsetof(GPIO_TypeDef, BSRR), 0, 0, false},
    {"LCKR", "configuration lock", {}, offsetof(GPIO_TypeDef, LCKR), 0, 0, false},
    {"AFRL", "alternate function, 4 bits per pin: pins 0..7, 8..15", {}, offsetof(GPIO_TypeDef, AFR) + 0, GPIO_AFR_FIELD_Msk, 0, false},
    {"AFRH", "alternate function, 4 bits per pin: pins 0..7, 8..15", {}, offsetof(GPIO_TypeDef, AFR) + 4, GPIO_AFR_FIELD_Msk, 8, false},
};
// Shared by ADC1 and ADC2, whose layouts are the same; only the base address differs. DR is more
// than read only: on the device, reading it clears EOC, so even a look at it changes the
// converter's state. The text carries that warning because the flag cannot.
constexpr RegisterFact adc_registers[] = {
    {"SR", "status (all flags rc_w0)", adc_sr, offsetof(ADC_TypeDef, SR), 0, 0, false},
    {"CR1", "control 1", adc_cr1, offsetof(ADC_TypeDef, CR1), 0, 0, false},
    {"CR2", "control 2", adc_cr2, offsetof(ADC_TypeDef, CR2), 0, 0, false},
    {"SMPR1", "sampling time, channels 10..18", {}, offsetof(ADC_TypeDef, SMPR1), 0, 0, false},
    {"SMPR2", "sampling time, channels 0..9", adc_smpr2, offsetof(ADC_TypeDef, SMPR2), 0, 0, false},
    {"JOFR1", "injected channel data offset 1", {}, offsetof(ADC_TypeDef, JOFR1), 0, 0, false},
    {"JOFR2", "injected channel data offset 2", {}, offsetof(ADC_TypeDef, JOFR2), 0, 0, false},
    {"JOFR3", "injected channel data offset 3", {}, offsetof(ADC_TypeDef, JOFR3), 0, 0, false},
    {"JOFR4", "injected channel data offset 4", {}, offsetof(ADC_TypeDef, JOFR4), 0, 0, false},
    {"HTR", "watchdog higher threshold", {}, offsetof(ADC_TypeDef, HTR), 0, 0, false},
    {"LTR", "watchdog lower threshold", {}, offsetof(ADC_TypeDef, LTR), 0, 0, false},
    {"SQR1", "regular sequence 1: length, ranks 13..16", adc_sqr1, offsetof(ADC_TypeDef, SQR1), 0, 0, false},
    {"SQR2", "regular sequence 2: ranks 7..12", {}, offsetof(ADC_TypeDef, SQR2), 0, 0, false},
    {"SQR3", "regular sequence 3: ranks 1..6", adc_sqr3, offsetof(ADC_TypeDef, SQR3), 0, 0, false},
    {"JSQR", "injected sequence", {}, offsetof(ADC_TypeDef, JSQR), 0, 0, false},
    {"JDR1", "ro: injected data 1", {}, offsetof(ADC_TypeDef, JDR1), 0, 0, true},
    {"JDR2", "ro: injected data 2", {}, offsetof(ADC_TypeDef, JDR2), 0, 0, true},
    {"JDR3", "ro: injected data 3", {}, offsetof(ADC_TypeDef, JDR3), 0, 0, true},
    {"JDR4", "ro: injected data 4", {}, offsetof(ADC_TypeDef, JDR4), 0, 0, true},
    {"DR", "ro: regular data; reading it clears SR.EOC", {}, offsetof(ADC_TypeDef, DR), 0, 0, true},
};
// Offsets here count from the common block's own base, not from a converter's, so these rows
// cannot be merged into the table above.
constexpr RegisterFact adc_common_registers[] = {
    {"CSR", "ro: status of the three converters", {}, offsetof(ADC_Common_TypeDef, CSR), 0, 0, true},
    {"CCR", "common control", adc_common_ccr, offsetof(ADC_Common_TypeDef, CCR), 0, 0, false},
    {"CDR", "ro: common regular data of dual/triple DMA modes", {}, offsetof(ADC_Common_TypeDef, CDR), 0, 0, true},
};
// The DHR registers are different views of the same two holding values. A write to DHR12R1 or
// DHR8R1 sets channel 1's value, and the dual forms set both channels in one access. The outputs
// are read back from DOR1 and DOR2, which lag the holding registers until the transfer happens.
constexpr RegisterFact dac_registers[] = {
    {"CR", "control; channel 2's fields are channel 1's shifted by 16", dac_cr, offsetof(DAC_TypeDef, CR), 0, 0, false},
    {"SWTRIGR", "software trigger (bits clear themselves)", dac_swtrigr, offsetof(DAC_TypeDef, SWTRIGR), 0, 0, false},
    {"DHR12R1", "channel 1, 12-bit right-aligned holding", {}, offsetof(DAC_TypeDef, DHR12R1), 0, 0, false},
    {"DHR12L1", "channel 1, 12-bit left-aligned holding", {}, offsetof(DAC_TypeDef, DHR12L1), 0, 0, false},
    {"DHR8R1", "channel 1, 8-bit right-aligned holding", {}, offsetof(DAC_TypeDef, DHR8R1), 0, 0, false},
    {"DHR12R2", "channel 2, 12-bit right-aligned holding", {}, offsetof(DAC_TypeDef, DHR12R2), 0, 0, false},
    {"DHR12L2", "channel 2, 12-bit left-aligned holding", {}, offsetof(DAC_TypeDef, DHR12L2), 0, 0, false},
    {"DHR8R2", "channel 2, 8-bit right-aligned holding", {}, offsetof(DAC_TypeDef, DHR8R2), 0, 0, false},
    {"DHR12RD", "both channels, 12-bit right-aligned", {}, offsetof(DAC_TypeDef, DHR12RD), 0, 0, false},
    {"DHR12LD", "both channels, 12-bit left-aligned", {}, offsetof(DAC_TypeDef, DHR12LD), 0, 0, false},
    {"DHR8RD", "both channels, 8-bit right-aligned", {}, offsetof(DAC_TypeDef, DHR8RD), 0, 0, false},
    {"DOR1", "ro: channel 1 output", {}, offsetof(DAC_TypeDef, DOR1), 0, 0, true},
    {"DOR2", "ro: channel 2 output", {}, offsetof(DAC_TypeDef, DOR2), 0, 0, true},
    {"SR", "status", dac_sr, offsetof(DAC_TypeDef, SR), 0, 0, false},
};
// On TIM5 the counter, auto-reload and compare registers are 32 bits wide, so their values should
// not be cut to 16. PSC and ARR both count from zero: at an 84 MHz timer clock, PSC = 0 and ARR =
// 839 give 84 MHz / 840 = 100 kHz when counting up.
constexpr RegisterFact tim_registers[] = {
    {"CR1", "control 1", tim_cr1, offsetof(TIM_TypeDef, CR1), 0, 0, false},
    {"CR2", "control 2", tim_cr2, offsetof(TIM_TypeDef, CR2), 0, 0, false},
    {"SMCR", "slave mode control", tim_smcr, offsetof(TIM_TypeDef, SMCR), 0, 0, false},
    {"DIER", "DMA / interrupt enable", tim_dier, offsetof(TIM_TypeDef, DIER), 0, 0, false},
    {"SR", "status (flags rc_w0)", tim_sr, offsetof(TIM_TypeDef, SR), 0, 0, false},
    {"EGR", "event generation (write only)", tim_egr, offsetof(TIM_TypeDef, EGR), 0, 0, false},
    {"CCMR1", "capture/compare mode, channels 1 and 2", tim_ccmr1, offsetof(TIM_TypeDef, CCMR1), 0, 0, false},
    {"CCMR2", "capture/compare mode, channels 3 and 4", {}, offsetof(TIM_TypeDef, CCMR2), 0, 0, false},
    {"CCER", "capture/compare enable", tim_ccer, offsetof(TIM_TypeDef, CCER), 0, 0, false},
    {"CNT", "counter", {}, offsetof(TIM_TypeDef, CNT), 0, 0, false},
    {"PSC", "prescaler (buffered: takes effect at the next update)", {}, offsetof(TIM_TypeDef, PSC), 0, 0, false},
    {"ARR", "auto-reload", {}, offsetof(TIM_TypeDef, ARR), 0, 0, false},
    {"CCR1", "capture/compare 1", {}, offsetof(TIM_TypeDef, CCR1), 0, 0, false},
    {"CCR2", "capture/compare 2", {}, offsetof(TIM_TypeDef, CCR2), 0, 0, false},
    {"CCR3", "capture/compare 3", {}, offsetof(TIM_TypeDef, CCR3), 0, 0, false},
    {"CCR4", "capture/compare 4", {}, offsetof(TIM_TypeDef, CCR4), 0, 0, false},
    {"DCR", "DMA control", {}, offsetof(TIM_TypeDef, DCR), 0, 0, false},
    {"DMAR", "DMA address for full transfer", {}, offsetof(TIM_TypeDef, DMAR), 0, 0, false},
    {"OR", "option (TIM2 and TIM5 input remap)", {}, offsetof(TIM_TypeDef, OR), 0, 0, false},
};
// The two freeze registers work while the core is halted, unlike CR's first three bits, which
// concern the sleep modes. A timer left unfrozen keeps counting at a breakpoint.
constexpr RegisterFact dbgmcu_registers[] = {
    {"IDCODE", "ro: device and revision identifier", dbgmcu_idcode, offsetof(DBGMCU_TypeDef, IDCODE), 0, 0, true},
    {"CR", "debug behaviour in low-power modes, trace pins", dbgmcu_cr, offsetof(DBGMCU_TypeDef, CR), 0, 0, false},
    {"APB1FZ", "APB1 peripherals frozen while the core is halted", {}, offsetof(DBGMCU_TypeDef, APB1FZ), 0, 0, false},
    {"APB2FZ", "APB2 peripherals frozen while the core is halted", {}, offsetof(DBGMCU_TypeDef, APB2FZ), 0, 0, false},
};

// Each block joins a base address to a register table, and a register's address is the base plus
// the row's offset. FLASH uses FLASH_R_BASE, the flash interface's registers, and not FLASH_BASE,
// where the memory itself starts. A further block of a known kind needs only a row here; a new
// kind needs its own tables above.
constexpr BlockFact blocks[] = {
    {"RCC", RCC_BASE, rcc_registers},
    {"FLASH", FLASH_R_BASE, flash_registers},
    {"PWR", PWR_BASE, pwr_registers},
    {"GPIOA", GPIOA_BASE, gpio_registers},
    {"GPIOB", GPIOB_BASE, gpio_registers},
    {"GPIOC", GPIOC_BASE, gpio_registers},
    {"GPIOD", GPIOD_BASE, gpio_registers},
    {"GPIOE", GPIOE_BASE, gpio_registers},
    {"GPIOH", GPIOH_BASE, gpio_registers},
    {"ADC1", ADC1_BASE, adc_registers},
    {"ADC2", ADC2_BASE, adc_registers},
    {"ADC123_COMMON", ADC123_COMMON_BASE, adc_common_registers},
    {"DAC", DAC_BASE, dac_registers},
    {"TIM5", TIM5_BASE, tim_registers},
    {"DBGMCU", DBGMCU_BASE, dbgmcu_registers},
};

}  // namespace

// Returns a view of the constant table without copying it. The table has static storage and is
// built at compile time, so the span stays valid for the whole run and can be asked for even
// during static initialisation. Blocks come in table order, which is not address order.
std::span<const BlockFact> modelled_blocks() { return blocks; }

}  // namespace vboard::debug
