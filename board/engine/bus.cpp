// The board's memory map and bus: flash with its boot alias, SRAM and CCM RAM in the core, the
// register blocks behind Unicorn's MMIO callbacks, and the Chip the models see.
#include <algorithm>
#include <cstring>

#include "engine/board_impl.h"
#include "models/adc.h"
#include "models/dac.h"
#include "models/gpio.h"
#include "models/pwr.h"
#include "models/tim5.h"

namespace vboard {

namespace {

// SRAM and CCM RAM power up holding whatever they held; the board fills them with a fixed
// pattern so that an image relying on RAM it never initialised shows it.
constexpr std::uint8_t power_up_ram_pattern = 0xA5;

constexpr bool in_range(std::uint32_t address, std::uint32_t base, std::uint32_t size) {
  return address - base < size;
}

}  // namespace

std::uint64_t Board::Impl::mmio_read_hook(uc_engine*, std::uint64_t offset, unsigned size,
                                          void* user) {
  auto& w = *static_cast<Window*>(user);
  return w.board->bus_read(w, static_cast<std::uint32_t>(offset), size);
}

void Board::Impl::mmio_write_hook(uc_engine*, std::uint64_t offset, unsigned size,
                                  std::uint64_t value, void* user) {
  auto& w = *static_cast<Window*>(user);
  w.board->bus_write(w, static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

// An access to an address nothing decodes, or a write to flash or a fetch from CCM RAM.
bool Board::Impl::bad_access_hook(uc_engine*, uc_mem_type type, std::uint64_t address, int,
                                  std::int64_t, void* user) {
  auto& b = *static_cast<Impl*>(user);
  const auto a = static_cast<std::uint32_t>(address);
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const std::uint32_t pc = fetch ? a : b.locate_access(a, write).pc;
  b.note_bus_error(a, pc, write);
  b.pending_bus_fault_ = PendingBusFault{
      fetch ? SCB_CFSR_IBUSERR : (SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID), pc, a};
  return false;
}

void Board::Impl::load_image() {
  std::fill(flash_.begin(), flash_.end(), 0xFF);  // erased flash
  for (const Segment& s : image_.segments()) {
    if (s.bytes.empty()) continue;
    if (in_range(s.load_address, FLASH_BASE, memory_map::flash_size) &&
        s.load_address - FLASH_BASE + s.bytes.size() <= memory_map::flash_size) {
      std::memcpy(flash_.data() + (s.load_address - FLASH_BASE), s.bytes.data(), s.bytes.size());
    } else if (!cpu_.write(s.load_address, s.bytes)) {
      throw ElfError(image_.path().string() + ": a segment at " + std::to_string(s.load_address) +
                     " lies outside the chip's memory");
    }
  }
}

void Board::Impl::map_memory() {
  constexpr std::uint32_t rx = UC_PROT_READ | UC_PROT_EXEC;
  cpu_.map_host(FLASH_BASE, memory_map::flash_size, rx, flash_.data());
  cpu_.map_host(memory_map::boot_alias, memory_map::flash_size, rx, flash_.data());
  cpu_.map_ram(SRAM1_BASE, memory_map::sram_size, UC_PROT_ALL);
  cpu_.map_ram(CCMDATARAM_BASE, memory_map::ccm_size, UC_PROT_READ | UC_PROT_WRITE);
  const std::vector<std::uint8_t> sram(memory_map::sram_size, power_up_ram_pattern);
  cpu_.write(SRAM1_BASE, sram);
  cpu_.write(CCMDATARAM_BASE, std::span(sram).first(memory_map::ccm_size));
  cpu_.add_hook(UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                reinterpret_cast<void*>(&bad_access_hook), this);
}

void Board::Impl::build_models() {
  auto rcc = std::make_unique<Rcc>(*this, RccOptions{.crystal_fitted = options_.crystal_fitted});
  rcc_ = rcc.get();
  models_.push_back(std::move(rcc));
  auto flash = std::make_unique<FlashInterface>(*this);
  flash_interface_ = flash.get();
  models_.push_back(std::move(flash));
  models_.push_back(std::make_unique<Pwr>(*this));
  for (char port : {'A', 'B', 'C', 'D', 'E', 'H'}) models_.push_back(std::make_unique<Gpio>(*this, port));
  models_.push_back(std::make_unique<Adc>(*this));
  models_.push_back(std::make_unique<Dac>(*this));
  models_.push_back(std::make_unique<Tim5>(*this));

  for (auto& m : models_) clocked_.push_back(m.get());
  clocked_.push_back(&scs_);
  for (Peripheral* p : clocked_) {
    windows_.push_back(std::make_unique<Window>(Window{this, p, p->base()}));
    cpu_.map_io(p->base(), p->size(), &mmio_read_hook, &mmio_write_hook, windows_.back().get());
  }
}

// --- Register accesses -----------------------------------------------------------------------

bool Board::Impl::clock_gated(const Peripheral& p, std::uint32_t offset) const {
  const auto gate = p.clock_gate(offset);
  return gate && !rcc_->clock_enabled(*gate);
}

// The instruction of the current block that made a data access, found from the address its
// operands form with the registers as they are now (Unicorn keeps the registers exact at a bus
// access, but not the PC), and the access's time within the block.
Board::Impl::AccessSite Board::Impl::locate_access(std::uint32_t address, bool write) {
  if (block_ == nullptr) return {cpu_.pc(), now_};
  const auto& ops = block_->memory;
  std::optional<std::size_t> found;
  std::optional<std::size_t> fallback;
  for (std::size_t i = access_cursor_; i < ops.size(); ++i) {
    const MemoryOperand& m = ops[i].operand;
    if (write ? !m.store : !m.load) continue;
    if (!fallback) fallback = i;
    const std::uint32_t base = cpu_.reg(core_register_id(m.base));
    const std::uint32_t index = m.index >= 0 ? cpu_.reg(core_register_id(static_cast<unsigned>(m.index))) : 0;
    if (!m.covers(address, base, index)) continue;
    // A match through a base register that a later instruction of the block rewrites is only
    // a coincidence when a later candidate matches too: prefer that one.
    if (!found) {
      found = i;
    } else {
      const std::size_t first = ops[*found].index;
      const RegSet base_reg = reg_bit(ops[*found].operand.base);
      bool rewritten = false;
      for (std::size_t k = first + 1; k < ops[i].index && !rewritten; ++k) {
        rewritten = (block_->writes[k] & base_reg) != 0;
      }
      if (rewritten) found = i;
      break;
    }
  }
  const auto chosen = found ? found : fallback;
  if (!chosen) return {block_->address, block_start_};
  const BlockInfo::MemoryOp& op = ops[*chosen];
  access_cursor_ = op.operand.words > 1 ? *chosen : *chosen + 1;
  return {block_->timing.addresses[op.index], block_start_ + block_->timing.before[op.index]};
}

void Board::Impl::record_access(const AccessSite& site, std::uint32_t address, std::uint32_t value,
                                unsigned size, bool write) {
  if (!options_.record_trace) return;
  trace_.push_back(RegisterAccess{site.at, address, value, static_cast<std::uint8_t>(size), write,
                                  image_.function_at(site.pc)});
}

void Board::Impl::note_bus_error(std::uint32_t address, std::uint32_t pc, bool write) {
  bus_error_ = BusError{address, pc, write};
}

std::uint32_t Board::Impl::bus_read(Window& w, std::uint32_t offset, unsigned size) {
  const AccessSite site = locate_access(w.base + offset, false);
  in_access_ = true;
  access_time_ = site.at;
  std::uint32_t value = 0;
  bool decoded = true;
  if (!clock_gated(*w.block, offset)) {
    w.block->advance(site.at);
    const auto v = w.block->read(offset, size);
    decoded = v.has_value();
    value = v.value_or(0);
  }
  after_model_calls();
  in_access_ = false;
  if (!decoded) {
    note_bus_error(w.base + offset, site.pc, false);
    peripheral_error_ = true;
  }
  record_access(site, w.base + offset, value, size, false);
  stop_at_ = std::min(stop_at_, next_model_event());
  return value;
}

void Board::Impl::bus_write(Window& w, std::uint32_t offset, unsigned size, std::uint32_t value) {
  const AccessSite site = locate_access(w.base + offset, true);
  in_access_ = true;
  access_time_ = site.at;
  bool decoded = true;
  if (!clock_gated(*w.block, offset)) {
    w.block->advance(site.at);
    decoded = w.block->write(offset, value, size);
  }
  after_model_calls();
  in_access_ = false;
  if (!decoded) {
    note_bus_error(w.base + offset, site.pc, true);
    peripheral_error_ = true;
  }
  record_access(site, w.base + offset, value, size, true);
  if (w.block == &scs_) {
    // Pending, enable, priority or CPACR changes: look again at the next block boundary.
    request_stop_soon();
  }
  wait_states_ = flash_interface_->wait_states();
  stop_at_ = std::min(stop_at_, next_model_event());
}

// A clock change announced during a model call takes effect once the RCC has its new clocks.
void Board::Impl::after_model_calls() {
  if (!clock_change_at_) return;
  const Cycles at = *clock_change_at_;
  clock_change_at_.reset();
  time_.clock_changed(at, rcc_->clocks().hclk_hz);
  for (Peripheral* p : clocked_) p->clocks_changed(at);
}

Board::Impl::Window* Board::Impl::window_at(std::uint32_t address) const {
  for (const auto& w : windows_) {
    if (in_range(address, w->base, w->block->size())) return w.get();
  }
  return nullptr;
}

// Debug reads: memory as it is, register blocks through their side-effect-free peek.
bool Board::Impl::read_memory(std::uint32_t address, std::span<std::uint8_t> out) const {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (in_range(a, FLASH_BASE, memory_map::flash_size)) {
      out[i] = flash_[a - FLASH_BASE];
    } else if (in_range(a, memory_map::boot_alias, memory_map::flash_size)) {
      out[i] = flash_[a - memory_map::boot_alias];
    } else if (in_range(a, SRAM1_BASE, memory_map::sram_size) ||
               in_range(a, CCMDATARAM_BASE, memory_map::ccm_size)) {
      if (!cpu_.read(a, out.subspan(i, 1))) return false;
    } else if (const Window* w = window_at(a)) {
      const std::uint32_t offset = a - w->base;
      if (clock_gated(*w->block, offset)) {
        out[i] = 0;
        continue;
      }
      const auto word = w->block->peek(offset & ~3U);
      if (!word) return false;
      out[i] = static_cast<std::uint8_t>(*word >> (8 * (offset & 3U)));
    } else {
      return false;
    }
  }
  return true;
}

std::optional<std::uint32_t> Board::Impl::read_word(std::uint32_t address) const {
  std::array<std::uint8_t, 4> b{};
  if (!read_memory(address, b)) return std::nullopt;
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
         (static_cast<std::uint32_t>(b[3]) << 24);
}

// Debug writes: memory and code directly (translated code of the range is dropped), register
// blocks as a debugger's bus write, with the write's effects.
bool Board::Impl::write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  const auto end = address + static_cast<std::uint32_t>(bytes.size());
  if (in_range(address, FLASH_BASE, memory_map::flash_size) ||
      in_range(address, memory_map::boot_alias, memory_map::flash_size)) {
    const std::uint32_t base = in_range(address, FLASH_BASE, memory_map::flash_size)
                                   ? FLASH_BASE : memory_map::boot_alias;
    if (end - base > memory_map::flash_size) return false;
    std::memcpy(flash_.data() + (address - base), bytes.data(), bytes.size());
    cpu_.forget_code(FLASH_BASE + (address - base), FLASH_BASE + (end - base));
    cpu_.forget_code(memory_map::boot_alias + (address - base), memory_map::boot_alias + (end - base));
    blocks_.forget(FLASH_BASE + (address - base), FLASH_BASE + (end - base));
    blocks_.forget(memory_map::boot_alias + (address - base), memory_map::boot_alias + (end - base));
    return true;
  }
  if (in_range(address, SRAM1_BASE, memory_map::sram_size) ||
      in_range(address, CCMDATARAM_BASE, memory_map::ccm_size)) {
    if (!cpu_.write(address, bytes)) return false;
    cpu_.forget_code(address, end);
    blocks_.forget(address, end);
    return true;
  }
  Window* w = window_at(address);
  if (w == nullptr || end - w->base > w->block->size()) return false;
  const std::uint32_t offset = address - w->base;
  bool ok = true;
  in_access_ = true;
  access_time_ = now_;
  w->block->advance(now_);
  if (bytes.size() == 4 && offset % 4 == 0) {
    const auto value = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
                       (static_cast<std::uint32_t>(bytes[3]) << 24);
    ok = clock_gated(*w->block, offset) || w->block->write(offset, value, 4);
  } else {
    for (std::size_t i = 0; i < bytes.size() && ok; ++i) {
      const auto o = offset + static_cast<std::uint32_t>(i);
      ok = clock_gated(*w->block, o) || w->block->write(o, bytes[i], 1);
    }
  }
  after_model_calls();
  in_access_ = false;
  wait_states_ = flash_interface_->wait_states();
  return ok;
}

// --- The Chip the models see -----------------------------------------------------------------

void Board::Impl::set_irq(int irq, bool asserted) {
  const bool was_pending = nvic_.pending(exception::first_irq + irq);
  nvic_.set_line(irq, asserted);
  if (!was_pending && nvic_.pending(exception::first_irq + irq)) request_stop_soon();
}

double Board::Impl::analog_volts(AnalogPin pin, Cycles at) const {
  const auto& input = inputs_[pin == AnalogPin::PA1 ? 0 : 1];
  return input ? input(time_.seconds_at(at)) : 0.0;
}

void Board::Impl::emit(Signal signal, Cycles at) {
  for (auto& m : models_) m->on_signal(signal, at);
}

void Board::Impl::pin_changed(char port, int pin, bool level, Cycles at) {
  const int p = port - 'A';
  if (p < 0 || p >= static_cast<int>(edges_.size()) || pin < 0 ||
      pin >= static_cast<int>(GPIO_PIN_COUNT)) {
    return;
  }
  edges_[static_cast<std::size_t>(p)][static_cast<std::size_t>(pin)].push_back(Edge{at, level});
}

void Board::Impl::dac_output(int channel, std::uint32_t code, Cycles at) {
  if (channel == 1 || channel == 2) dac_[static_cast<std::size_t>(channel - 1)].push_back({at, code});
}

// The models still run on the old clocks up to `at`; the RCC, which announces the change from
// inside its own call, brings itself there.
void Board::Impl::clocks_will_change(Cycles at) {
  const bool saved = in_access_;
  const Cycles saved_time = access_time_;
  in_access_ = true;
  access_time_ = at;
  for (Peripheral* p : clocked_) {
    if (p != rcc_) p->advance(at);
  }
  in_access_ = saved;
  access_time_ = saved_time;
  clock_change_at_ = at;
}

}  // namespace vboard
