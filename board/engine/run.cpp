// Run control and virtual time. Unicorn runs stretches of code; a block hook charges each
// translated block its cycles before it executes and stops the stretch at the first block that
// would start at or after the next event (a model's, SysTick's or the run's budget). Between
// stretches the engine advances the models, takes exceptions and handles what stopped the core.
#include <algorithm>

#include "engine/board_impl.h"

namespace vboard {

namespace {

// Unicorn's (QEMU's) exception numbers, as UC_HOOK_INTR reports them.
namespace excp {
constexpr std::uint32_t udef = 1;
constexpr std::uint32_t swi = 2;
constexpr std::uint32_t prefetch_abort = 3;
constexpr std::uint32_t data_abort = 4;
constexpr std::uint32_t bkpt = 7;
constexpr std::uint32_t exception_exit = 8;  // the core's own EXC_RETURN check, in handler mode
constexpr std::uint32_t nocp = 17;
constexpr std::uint32_t invstate = 18;
constexpr std::uint32_t unaligned = 22;
}  // namespace excp

// WFI and WFE themselves, once the core wakes.
constexpr Cycles wait_instruction_cycles = 1;

}  // namespace

// Single stepping: a code hook on the stepped instruction and the one after it lets the first
// run and stops before the second; a branch elsewhere stops at the next block (on_block).
void Board::Impl::step_hook(uc_engine* uc, std::uint64_t, std::uint32_t, void* user) {
  auto& b = *static_cast<Impl*>(user);
  if (b.step_started_) {
    uc_emu_stop(uc);
  } else {
    b.step_started_ = true;
  }
}

void Board::Impl::block_hook(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
  static_cast<Impl*>(user)->on_block(static_cast<std::uint32_t>(address), size);
}

// The core raised an exception of its own: an EXC_RETURN branch (its fetch faults), SVC,
// BKPT or a fault. The engine takes it between stretches.
void Board::Impl::interrupt_hook(uc_engine* uc, std::uint32_t number, void* user) {
  static_cast<Impl*>(user)->interrupt_no_ = number;
  uc_emu_stop(uc);
}

void Board::Impl::install_run_hooks() {
  cpu_.add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&block_hook), this);
  cpu_.add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&interrupt_hook), this);
}

// The hot path: one table lookup, the stop test, and the block's cycles.
void Board::Impl::on_block(std::uint32_t address, std::uint32_t size) {
  if (stepping_) {  // a stepped instruction is charged by the step itself
    if (step_started_) uc_emu_stop(cpu_.handle());
    return;
  }
  if (now_ >= stop_at_ || interrupt_requested_.load(std::memory_order_relaxed)) {
    uc_emu_stop(cpu_.handle());
    return;
  }
  const BlockInfo& b = blocks_.get(address, size, wait_states_);
  const Cycles start = address == fallthrough_ ? now_ : now_ + b.branch_penalty;
  // Instructions the core must not simply run: stop before the block and run up to them.
  if (b.first_fp >= 0 && !scs_.fpu_enabled()) {
    trap_pc_ = b.timing.addresses[static_cast<std::size_t>(b.first_fp)];
    uc_emu_stop(cpu_.handle());
    return;
  }
  if (b.first_wait >= 0) {
    trap_pc_ = b.timing.addresses[static_cast<std::size_t>(b.first_wait)];
    uc_emu_stop(cpu_.handle());
    return;
  }
  if (sp_dirty_) sample_sp();
  sp_dirty_ = b.writes_sp;
  block_ = &b;
  block_start_ = start;
  access_cursor_ = 0;
  now_ = start + b.timing.total;
  fallthrough_ = address + size;
  instructions_ += b.count();
}

Cycles Board::Impl::next_model_event() const {
  Cycles next = never;
  for (const Peripheral* p : clocked_) next = std::min(next, p->next_event());
  return next;
}

void Board::Impl::advance_models(Cycles to) {
  for (Peripheral* p : clocked_) p->advance(to);
  after_model_calls();
  wait_states_ = flash_interface_->wait_states();
}

void Board::Impl::settle() {
  // An event may start another that is already due (a timer edge starting a conversion).
  for (int round = 0; round < 16 && next_model_event() <= now_; ++round) advance_models(now_);
}

Cycles Board::Impl::goal_end(const Goal& goal) const {
  if (goal.end_seconds) return time_.cycles_at(*goal.end_seconds);
  return goal.end_cycles.value_or(never);
}

void Board::Impl::update_exits(const Goal* goal, std::optional<std::uint32_t> except) {
  std::vector<std::uint64_t>& wanted = wanted_exits_;  // kept to spare an allocation per stretch
  wanted.assign(breakpoints_.begin(), breakpoints_.end());
  wanted.insert(wanted.end(), trap_exits_.begin(), trap_exits_.end());
  if (goal != nullptr && goal->reach) wanted.push_back(*goal->reach);
  if (goal != nullptr && goal->return_to) wanted.push_back(*goal->return_to);
  if (except) std::erase(wanted, static_cast<std::uint64_t>(*except));
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted != exits_) {
    exits_ = wanted;
    cpu_.set_exits(exits_);
  }
}

void Board::Impl::sample_sp() { lowest_sp_ = std::min(lowest_sp_, cpu_.reg(UC_ARM_REG_MSP)); }

// WFI and WFE: the core sleeps until the next event of a model. Waking without an interrupt is
// allowed (both are hints), so the instruction completes when the event has been delivered.
void Board::Impl::sleep_until_event() {
  const Cycles next = next_model_event();
  if (next != never && next > now_) now_ = next;
  settle();
}

Stop Board::Impl::finish(Stop stop) {
  settle();
  advance_models(now_);  // every register reads as of now
  sample_sp();
  block_ = nullptr;
  return stop;
}

// What stopped an emulation stretch, other than the block hook's time limit.
std::optional<Stop> Board::Impl::after_emulation(uc_err err) {
  block_ = nullptr;
  if (trap_pc_) {
    trap_exits_.insert(*trap_pc_);
    trap_pc_.reset();
  }
  if (interrupt_no_) {
    const std::uint32_t number = *interrupt_no_;
    interrupt_no_.reset();
    const std::uint32_t pc = cpu_.pc();
    switch (number) {
      case excp::prefetch_abort:
      case excp::exception_exit:
        if (pc >= memory_map::exc_return_floor && nvic_.current() != 0) {
          return exception_return(pc | 1U);
        }
        return raise_fault(exception::mem_manage, SCB_CFSR_IACCVIOL, pc);
      case excp::swi:
        // SVC must be taken at once; when its priority does not allow that it escalates.
        if (nvic_.group_priority(nvic_.priority(exception::svcall)) < execution_priority()) {
          nvic_.set_pending(exception::svcall, true);
          return enter(exception::svcall, pc, std::nullopt);
        }
        return raise_fault(exception::hard_fault, 0, pc, SCB_HFSR_FORCED);
      case excp::bkpt: return Stop::Breakpoint;  // a debugger is always attached to this board
      case excp::udef: return raise_fault(exception::usage_fault, SCB_CFSR_UNDEFINSTR, pc);
      case excp::nocp: return raise_fault(exception::usage_fault, SCB_CFSR_NOCP, pc);
      case excp::invstate: return raise_fault(exception::usage_fault, SCB_CFSR_INVSTATE, pc);
      case excp::unaligned: return raise_fault(exception::usage_fault, SCB_CFSR_UNALIGNED, pc);
      case excp::data_abort: return raise_fault(exception::bus_fault, SCB_CFSR_PRECISERR, pc);
      default: return raise_fault(exception::hard_fault, 0, pc);
    }
  }
  switch (err) {
    case UC_ERR_OK: break;
    case UC_ERR_INSN_INVALID:
      return raise_fault(exception::usage_fault, SCB_CFSR_UNDEFINSTR, cpu_.pc());
    case UC_ERR_READ_UNMAPPED: case UC_ERR_WRITE_UNMAPPED: case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_READ_PROT: case UC_ERR_WRITE_PROT: case UC_ERR_FETCH_PROT:
      return Stop::BusFault;  // the hook noted it and the fault it raises on resuming
    default:
      throw UnicornError("emulation", err);
  }
  if (peripheral_error_) {
    peripheral_error_ = false;
    // A register block that refused an access: the board stops; resuming delivers the fault
    // as the imprecise bus fault a buffered peripheral write would raise.
    if (bus_error_) {
      pending_bus_fault_ = PendingBusFault{SCB_CFSR_IMPRECISERR, cpu_.pc(), bus_error_->address};
    }
    return Stop::BusFault;
  }
  if (watch_hit_) {
    watch_hit_ = false;
    return Stop::Watchpoint;
  }
  return std::nullopt;
}

// The core stopped before an instruction the engine handles itself.
std::optional<Stop> Board::Impl::trap_at_pc(std::uint32_t pc) {
  std::array<std::uint8_t, 4> code{};
  read_memory(pc, code);
  const Instruction facts = decode_thumb(pc, static_cast<std::uint16_t>(code[0] | (code[1] << 8)),
                                         static_cast<std::uint16_t>(code[2] | (code[3] << 8)));
  if (facts.wait) {
    sleep_until_event();
    now_ += wait_instruction_cycles;
    cpu_.set_pc(pc + facts.size);
    fallthrough_ = pc + facts.size;
    instructions_ += 1;
    return std::nullopt;
  }
  trap_exits_.erase(pc);
  if (facts.floating_point && !scs_.fpu_enabled()) {
    return raise_fault(exception::usage_fault, SCB_CFSR_NOCP, pc);
  }
  return std::nullopt;  // the FPU was enabled meanwhile: the instruction runs
}

// Runs exactly the instruction at the PC, whatever exit lies there.
std::optional<Stop> Board::Impl::execute_one_instruction() {
  const std::uint32_t pc = cpu_.pc();
  std::array<std::uint8_t, 4> code{};
  read_memory(pc, code);
  const Instruction facts = decode_thumb(pc, static_cast<std::uint16_t>(code[0] | (code[1] << 8)),
                                         static_cast<std::uint16_t>(code[2] | (code[3] << 8)));
  if ((facts.floating_point && !scs_.fpu_enabled()) || facts.wait) return trap_at_pc(pc);
  blocks_.build(step_block_, pc, facts.size, wait_states_);
  const Cycles start = pc == fallthrough_ ? now_ : now_ + step_block_.branch_penalty;
  block_ = &step_block_;
  block_start_ = start;
  access_cursor_ = 0;
  update_exits(nullptr, pc);
  stepping_ = true;
  step_started_ = false;
  // Only the code translated at these two instructions carries the hook.
  const std::uint32_t next = pc + facts.size;
  const uc_hook hook = cpu_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&step_hook), this, pc, next);
  cpu_.forget_code(pc, next + 4);
  const uc_err err = cpu_.start(pc);
  cpu_.remove_hook(hook);
  cpu_.forget_code(pc, next + 4);
  stepping_ = false;
  now_ = start + step_block_.timing.total;
  fallthrough_ = pc + facts.size;
  instructions_ += 1;
  if (facts.writes_sp) sample_sp();
  return after_emulation(err);
}

// A bus error the last stop reported becomes the BusFault the core takes (escalated to
// HardFault unless the image enabled BusFault).
std::optional<Stop> Board::Impl::deliver_bus_fault() {
  const PendingBusFault fault = *pending_bus_fault_;
  pending_bus_fault_.reset();
  if ((fault.cfsr & SCB_CFSR_BFARVALID) != 0) scs_.record_bus_fault_address(fault.address);
  return raise_fault(exception::bus_fault, fault.cfsr & ~SCB_CFSR_BFARVALID, fault.return_pc);
}

Stop Board::Impl::run(const Goal& goal) {
  if (locked_) return Stop::Lockup;
  if (pending_bus_fault_) {
    if (auto s = deliver_bus_fault()) return finish(*s);
  }
  // Leaving a breakpoint: the instruction under it runs once without stopping there (unless an
  // exception comes first).
  bool leaving_breakpoint = breakpoints_.contains(cpu_.pc());
  for (;;) {
    if (interrupt_requested_.exchange(false)) return finish(Stop::Interrupted);
    settle();
    // An exception due at this boundary is taken before the instruction there, breakpoint or not.
    if (auto s = take_pending()) return finish(*s);
    const std::uint32_t pc = cpu_.pc();
    if (goal.reach == pc) return finish(Stop::Reached);
    if (breakpoints_.contains(pc) && !leaving_breakpoint) return finish(Stop::Breakpoint);
    leaving_breakpoint = false;
    if (goal.return_to == pc) {
      if (cpu_.reg(UC_ARM_REG_SP) >= goal.return_sp) return finish(Stop::Returned);
      // A deeper activation returned here: carry on.
      if (auto s = execute_one_instruction()) return finish(*s);
      continue;
    }
    if (trap_exits_.contains(pc)) {
      if (auto s = trap_at_pc(pc)) return finish(*s);
      continue;
    }
    const Cycles end = goal_end(goal);
    if (now_ >= end) return finish(Stop::TimeUp);
    if (breakpoints_.contains(pc)) {
      if (auto s = execute_one_instruction()) return finish(*s);
      continue;
    }
    stop_at_ = std::min({end, next_model_event(), poll_at_});
    update_exits(&goal, std::nullopt);
    const uc_err err = cpu_.start(pc);
    if (auto s = after_emulation(err)) return finish(*s);
  }
}

Stop Board::Impl::step_one() {
  if (locked_) return Stop::Lockup;
  if (pending_bus_fault_) return finish(deliver_bus_fault().value_or(Stop::Stepped));
  settle();
  bool taken = false;
  if (auto s = take_pending(&taken)) return finish(*s);
  if (taken) return finish(Stop::Stepped);
  if (auto s = execute_one_instruction()) return finish(*s);
  return finish(Stop::Stepped);
}

}  // namespace vboard
