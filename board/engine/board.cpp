// vboard::Board: construction, reset, the public run calls and the state and records the tests,
// tools and the debugger read.
#include "engine/board.h"

#include "engine/board_impl.h"
#include "timing/cortex_m4_model.h"

namespace vboard {

// A watched memory location was accessed.
void Board::Impl::watch_hook(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t, void* user) {
  auto& b = *static_cast<Impl*>(user);
  const bool write = type == UC_MEM_WRITE;
  const auto a = static_cast<std::uint32_t>(address);
  for (const auto& w : b.watches_) {
    const bool wanted = w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == write;
    const bool overlaps = a < w.address + w.length && a + static_cast<std::uint32_t>(size) > w.address;
    if (wanted && overlaps) {
      b.last_watch_ = WatchHit{a, write};
      b.watch_hit_ = true;
      b.request_stop_soon();  // at the next block boundary: stopping inside a block would undo it
      return;
    }
  }
}

Board::Impl::Impl(ElfImage image, BoardOptions options)
    : image_(std::move(image)),
      options_(std::move(options)),
      timing_(options_.timing ? options_.timing : std::make_shared<CortexM4CycleModel>()),
      blocks_(*timing_, [this](std::uint32_t a, std::span<std::uint8_t> out) {
        return read_memory(a, out);
      }) {
  map_memory();
  load_image();
  build_models();
  install_run_hooks();
  // Reset: the stack pointer and the entry come from the vector table seen at address 0.
  const auto sp = read_word(memory_map::boot_alias);
  const auto entry = read_word(memory_map::boot_alias + 4);
  if (!sp || !entry || *entry == 0xFFFFFFFFU) {
    throw ElfError(image_.path().string() + ": no vector table at the start of flash");
  }
  cpu_.set_reg(UC_ARM_REG_MSP, *sp);
  cpu_.set_pc(*entry & ~1U);
  fallthrough_ = *entry & ~1U;
  lowest_sp_ = *sp;
  wait_states_ = flash_interface_->wait_states();
}

Board::Impl::~Impl() = default;

Board::Board(ElfImage image, BoardOptions options)
    : impl_(std::make_unique<Impl>(std::move(image), std::move(options))) {}

Board::~Board() = default;

void Board::set_input(AnalogPin pin, std::function<double(double seconds)> volts) {
  impl_->inputs_[pin == AnalogPin::PA1 ? 0 : 1] = std::move(volts);
}

Stop Board::run_for(double seconds) {
  Impl::Goal goal;
  goal.end_seconds = this->seconds() + seconds;
  return impl_->run(goal);
}

Stop Board::run_cycles(Cycles budget) {
  Impl::Goal goal;
  goal.end_cycles = impl_->now_ + budget;
  return impl_->run(goal);
}

Stop Board::run_to(std::uint32_t address, Cycles budget) {
  Impl::Goal goal;
  goal.end_cycles = impl_->now_ + budget;
  goal.reach = address & ~1U;
  return impl_->run(goal);
}

Stop Board::run_to_return(std::string_view routine, Cycles budget) {
  const Cycles end = impl_->now_ + budget;
  Impl::Goal entry;
  entry.end_cycles = end;
  entry.reach = impl_->image_.address_of(routine);
  if (const Stop s = impl_->run(entry); s != Stop::Reached) return s;
  Impl::Goal back;
  back.end_cycles = end;
  back.return_to = impl_->cpu_.reg(UC_ARM_REG_LR) & ~1U;
  back.return_sp = impl_->cpu_.reg(UC_ARM_REG_SP);
  return impl_->run(back);
}

Stop Board::step() { return impl_->step_one(); }

void Board::interrupt() { impl_->interrupt_requested_.store(true); }

Cycles Board::now() const { return impl_->now_; }
double Board::seconds() const { return impl_->time_.seconds_at(impl_->now_); }
double Board::seconds_at(Cycles at) const { return impl_->time_.seconds_at(at); }
const Clocks& Board::clocks() const { return impl_->rcc_->clocks(); }
std::uint64_t Board::instructions() const { return impl_->instructions_; }

std::span<const Edge> Board::edges(char port, int pin) const {
  const int p = port - 'A';
  if (p < 0 || p >= static_cast<int>(impl_->edges_.size()) || pin < 0 ||
      pin >= static_cast<int>(GPIO_PIN_COUNT)) {
    return {};
  }
  return impl_->edges_[static_cast<std::size_t>(p)][static_cast<std::size_t>(pin)];
}

std::span<const DacChange> Board::dac(int channel) const {
  if (channel != 1 && channel != 2) return {};
  return impl_->dac_[static_cast<std::size_t>(channel - 1)];
}

std::span<const RegisterAccess> Board::trace() const { return impl_->trace_; }

namespace {

int unicorn_id(CoreReg r) {
  const auto n = static_cast<unsigned>(r);
  if (n <= static_cast<unsigned>(CoreReg::PC)) return core_register_id(n);
  if (r >= CoreReg::S0 && r <= CoreReg::S31) {
    return UC_ARM_REG_S0 + static_cast<int>(n - static_cast<unsigned>(CoreReg::S0));
  }
  switch (r) {
    case CoreReg::XPSR: return UC_ARM_REG_XPSR;
    case CoreReg::MSP: return UC_ARM_REG_MSP;
    case CoreReg::PSP: return UC_ARM_REG_PSP;
    case CoreReg::PRIMASK: return UC_ARM_REG_PRIMASK;
    case CoreReg::BASEPRI: return UC_ARM_REG_BASEPRI;
    case CoreReg::FAULTMASK: return UC_ARM_REG_FAULTMASK;
    case CoreReg::CONTROL: return UC_ARM_REG_CONTROL;
    case CoreReg::FPSCR: return UC_ARM_REG_FPSCR;
    default: return UC_ARM_REG_INVALID;
  }
}
}  // namespace

// The core runs handlers in thread mode; IPSR and the thread's privilege come from the engine.
std::uint32_t Board::reg(CoreReg r) const {
  const std::uint32_t value = impl_->cpu_.reg(unicorn_id(r));
  const int current = impl_->nvic_.current();
  if (r == CoreReg::XPSR) return (value & ~XPSR_ISR_Msk) | static_cast<std::uint32_t>(current);
  if (r == CoreReg::CONTROL && current != 0 && impl_->thread_unprivileged_) {
    return value | CONTROL_NPRIV;
  }
  return value;
}

void Board::set_reg(CoreReg r, std::uint32_t value) {
  switch (r) {
    case CoreReg::PC:
      impl_->cpu_.set_pc(value & ~1U);
      return;
    case CoreReg::XPSR:  // IPSR follows the exception state, not a register write
      impl_->cpu_.set_reg(UC_ARM_REG_XPSR, (value & ~XPSR_ISR_Msk) |
                                               static_cast<std::uint32_t>(impl_->nvic_.current()));
      return;
    default:
      impl_->cpu_.set_reg(unicorn_id(r), value);
  }
}

bool Board::peek(std::uint32_t address, std::span<std::uint8_t> out) const {
  return impl_->read_memory(address, out);
}

bool Board::poke(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  const bool ok = impl_->write_memory(address, bytes);
  impl_->settle();
  return ok;
}

std::optional<std::uint32_t> Board::peek32(std::uint32_t address) const {
  return impl_->read_word(address);
}

const ElfImage& Board::image() const { return impl_->image_; }

void Board::set_breakpoint(std::uint32_t address, bool enabled) {
  if (enabled) {
    impl_->breakpoints_.insert(address & ~1U);
  } else {
    impl_->breakpoints_.erase(address & ~1U);
  }
}

void Board::set_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind,
                           bool enabled) {
  auto& watches = impl_->watches_;
  const auto same = [&](const Impl::Watch& w) {
    return w.address == address && w.length == length && w.kind == kind;
  };
  const auto it = std::find_if(watches.begin(), watches.end(), same);
  if (enabled && it == watches.end() && length != 0) {
    const int type = kind == WatchKind::Write  ? UC_HOOK_MEM_WRITE
                     : kind == WatchKind::Read ? UC_HOOK_MEM_READ
                                               : (UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE);
    const uc_hook hook = impl_->cpu_.add_hook(type, reinterpret_cast<void*>(&Impl::watch_hook),
                                              impl_.get(), address, address + length - 1);
    watches.push_back({address, length, kind, hook});
  } else if (!enabled && it != watches.end()) {
    impl_->cpu_.remove_hook(it->hook);
    watches.erase(it);
  }
}

std::optional<WatchHit> Board::last_watch() const { return impl_->last_watch_; }

std::optional<BusError> Board::bus_error() const { return impl_->bus_error_; }

std::uint32_t Board::lowest_sp() const { return impl_->lowest_sp_; }

}  // namespace vboard
