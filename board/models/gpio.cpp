// The GPIO port model. A pin's level is what IDR reads: the output latch on an output pin (an
// open-drain 1 is pulled up or left low), the pull resistor on an input or alternate-function
// pin (no modelled peripheral drives a pin through its alternate function, and nothing outside
// drives the board's digital inputs), 0 on an analog pin, whose digital input is switched off.
// The configuration lock sequence of LCKR is not modelled: LCKR stores what is written and
// locks nothing.
#include "models/gpio.h"

#include <cstddef>
#include <stdexcept>

#include "platform/device.h"

namespace vboard {
namespace {

constexpr std::uint32_t off(std::size_t o) { return static_cast<std::uint32_t>(o); }

constexpr std::uint32_t pin_mask = (1U << GPIO_PIN_COUNT) - 1;
constexpr std::uint32_t lckr_writable = (1U << (GPIO_PIN_COUNT + 1)) - 1;  // LCK0..15 and LCKK

struct PortFacts {
  char letter;
  std::uint32_t base;
  std::uint32_t enable;
  std::uint32_t moder, ospeedr, pupdr;  // reset values
};

constexpr std::array<PortFacts, 6> ports{{
    {'A', GPIOA_BASE, RCC_AHB1ENR_GPIOAEN, GPIOA_MODER_RST_VALUE, 0, GPIOA_PUPDR_RST_VALUE},
    {'B', GPIOB_BASE, RCC_AHB1ENR_GPIOBEN, GPIOB_MODER_RST_VALUE, GPIOB_OSPEEDR_RST_VALUE,
     GPIOB_PUPDR_RST_VALUE},
    {'C', GPIOC_BASE, RCC_AHB1ENR_GPIOCEN, 0, 0, 0},
    {'D', GPIOD_BASE, RCC_AHB1ENR_GPIODEN, 0, 0, 0},
    {'E', GPIOE_BASE, RCC_AHB1ENR_GPIOEEN, 0, 0, 0},
    {'H', GPIOH_BASE, RCC_AHB1ENR_GPIOHEN, 0, 0, 0},
}};

const PortFacts& facts_of(char port) {
  for (const PortFacts& p : ports) {
    if (p.letter == port) return p;
  }
  throw std::invalid_argument(std::string("no GPIO port ") + port + " on the STM32F407VG");
}

constexpr std::uint32_t pin_field(std::uint32_t reg, unsigned pin, std::uint32_t field_mask,
                                  unsigned width) {
  return (reg >> (pin * width)) & field_mask;
}

}  // namespace

Gpio::Gpio(Chip& chip, char port) : RegisterBlock(chip), port_(port) {
  const PortFacts& f = facts_of(port);
  name_ = std::string("GPIO") + port;
  base_ = f.base;
  gate_ = ClockGate{off(offsetof(RCC_TypeDef, AHB1ENR)), f.enable};
  moder_ = f.moder;
  ospeedr_ = f.ospeedr;
  pupdr_ = f.pupdr;
}

std::uint32_t Gpio::levels() const {
  std::uint32_t level = 0;
  for (unsigned pin = 0; pin < GPIO_PIN_COUNT; ++pin) {
    const std::uint32_t mode = pin_field(moder_, pin, GPIO_MODER_FIELD_Msk, 2);
    const bool latch = ((odr_ >> pin) & 1U) != 0;
    const bool open_drain = pin_field(otyper_, pin, GPIO_OTYPER_FIELD_Msk, 1) != 0;
    const bool pulled_up = pin_field(pupdr_, pin, GPIO_PUPDR_FIELD_Msk, 2) == GPIO_PUPDR_PULL_UP;
    bool high = pulled_up;
    if (mode == GPIO_MODER_OUTPUT) high = latch && (!open_drain || pulled_up);
    if (mode == GPIO_MODER_ANALOG) high = false;
    if (high) level |= 1U << pin;
  }
  return level;
}

void Gpio::report_changes(std::uint32_t before) {
  const std::uint32_t after = levels();
  for (unsigned pin = 0; pin < GPIO_PIN_COUNT; ++pin) {
    const std::uint32_t bit = 1U << pin;
    if (((before ^ after) & bit) != 0) {
      chip_.pin_changed(port_, static_cast<int>(pin), (after & bit) != 0, chip_.now());
    }
  }
}

std::optional<std::uint32_t> Gpio::peek_register(std::uint32_t offset) const {
  switch (offset) {
    case off(offsetof(GPIO_TypeDef, MODER)): return moder_;
    case off(offsetof(GPIO_TypeDef, OTYPER)): return otyper_;
    case off(offsetof(GPIO_TypeDef, OSPEEDR)): return ospeedr_;
    case off(offsetof(GPIO_TypeDef, PUPDR)): return pupdr_;
    case off(offsetof(GPIO_TypeDef, IDR)): return levels();
    case off(offsetof(GPIO_TypeDef, ODR)): return odr_;
    case off(offsetof(GPIO_TypeDef, BSRR)): return 0;  // write-only
    case off(offsetof(GPIO_TypeDef, LCKR)): return lckr_;
    case off(offsetof(GPIO_TypeDef, AFR)): return afr_[0];
    case off(offsetof(GPIO_TypeDef, AFR) + 4): return afr_[1];
    default: return std::nullopt;
  }
}

bool Gpio::write_register(std::uint32_t offset, std::uint32_t value, std::uint32_t lanes) {
  const std::uint32_t before = levels();
  switch (offset) {
    case off(offsetof(GPIO_TypeDef, MODER)): moder_ = merge(moder_, value, lanes, ~0U); break;
    case off(offsetof(GPIO_TypeDef, OTYPER)): otyper_ = merge(otyper_, value, lanes, pin_mask); break;
    case off(offsetof(GPIO_TypeDef, OSPEEDR)): ospeedr_ = merge(ospeedr_, value, lanes, ~0U); break;
    case off(offsetof(GPIO_TypeDef, PUPDR)): pupdr_ = merge(pupdr_, value, lanes, ~0U); break;
    case off(offsetof(GPIO_TypeDef, IDR)): break;  // read-only
    case off(offsetof(GPIO_TypeDef, ODR)): odr_ = merge(odr_, value, lanes, pin_mask); break;
    case off(offsetof(GPIO_TypeDef, BSRR)): {
      // One store changes only the named pins; a pin named in both halves is set.
      const std::uint32_t set = value & lanes & pin_mask;
      const std::uint32_t reset = ((value & lanes) >> GPIO_BSRR_BR_Pos) & pin_mask;
      odr_ = (odr_ & ~reset) | set;
      break;
    }
    case off(offsetof(GPIO_TypeDef, LCKR)): lckr_ = merge(lckr_, value, lanes, lckr_writable); break;
    case off(offsetof(GPIO_TypeDef, AFR)): afr_[0] = merge(afr_[0], value, lanes, ~0U); break;
    case off(offsetof(GPIO_TypeDef, AFR) + 4): afr_[1] = merge(afr_[1], value, lanes, ~0U); break;
    default: return false;
  }
  report_changes(before);
  return true;
}

}  // namespace vboard
