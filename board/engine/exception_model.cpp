// The exception model: entry with the basic or the extended (floating-point) frame, return
// through EXC_RETURN, tail-chaining, and faults escalated to HardFault. Unicorn has no exception
// logic of its own for the M profile: the engine keeps the exception state (Nvic), stacks and
// unstacks the frames, and gives the core the main stack and privilege while a handler runs.
// A branch to an EXC_RETURN value reaches the engine as the core's fetch fault there.
#include "engine/exception_model.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/memory_map.h"

namespace vboard {

namespace {

constexpr std::size_t basic_words = 8;      // r0-r3, r12, lr, return address, xPSR
constexpr std::size_t extended_words = 26;  // + s0-s15, FPSCR, a reserved word

// How often an interrupt held back only by PRIMASK, FAULTMASK or BASEPRI is looked at again:
// the core changes those registers without the engine seeing it.
constexpr Cycles mask_poll_cycles = 256;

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

}  // namespace

// The core raised an exception of its own: an EXC_RETURN branch (its fetch faults), SVC,
// BKPT or a fault.
std::optional<Stop> ExceptionModel::core_exception(std::uint32_t number, std::uint32_t pc) {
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

// A bus error the last stop reported becomes the BusFault the core takes (escalated to
// HardFault unless the image enabled BusFault).
std::optional<Stop> ExceptionModel::deliver_bus_fault(const PendingBusFault& fault) {
  if ((fault.cfsr & SCB_CFSR_BFARVALID) != 0) scs_.record_bus_fault_address(fault.address);
  return raise_fault(exception::bus_fault, fault.cfsr & ~SCB_CFSR_BFARVALID, fault.return_pc);
}

int ExceptionModel::execution_priority() const {
  return nvic_.execution_priority((cpu_.reg(UC_ARM_REG_PRIMASK) & 1U) != 0,
                                  (cpu_.reg(UC_ARM_REG_FAULTMASK) & 1U) != 0,
                                  cpu_.reg(UC_ARM_REG_BASEPRI));
}

Stop ExceptionModel::lockup() {
  locked_ = true;
  return Stop::Lockup;
}

bool ExceptionModel::write_frame(std::uint32_t address, std::span<const std::uint32_t> words) {
  if (!memory_map::ram(address, words.size() * 4)) return false;
  std::vector<std::uint8_t> bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (unsigned b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  }
  return cpu_.write(address, bytes);
}

bool ExceptionModel::read_frame(std::uint32_t address, std::span<std::uint32_t> words) const {
  if (!memory_map::ram(address, words.size() * 4)) return false;
  std::vector<std::uint8_t> bytes(words.size() * 4);
  if (!cpu_.read(address, bytes)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint32_t>(bytes[i * 4] | (bytes[i * 4 + 1] << 8) |
                                          (bytes[i * 4 + 2] << 16)) |
               (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
  }
  return true;
}

std::optional<Stop> ExceptionModel::take_pending(bool* taken) {
  time_.poll_at = never;
  const auto next = nvic_.next_pending();
  if (!next) return std::nullopt;
  const int group = nvic_.group_priority(nvic_.priority(*next));
  if (group < execution_priority()) {
    if (taken != nullptr) *taken = true;
    return enter(*next, cpu_.pc(), std::nullopt);
  }
  if (group < nvic_.active_priority()) time_.poll_at = time_.now + mask_poll_cycles;
  return std::nullopt;
}

// A synchronous fault. The image never enables MemManage, BusFault or UsageFault, so they
// arrive as HardFault (HFSR.FORCED); a fault that HardFault cannot pre-empt locks the core up.
std::optional<Stop> ExceptionModel::raise_fault(int fault, std::uint32_t cfsr_bits,
                                                std::uint32_t return_pc, std::uint32_t hfsr_bits) {
  const int level = execution_priority();
  int n = fault;
  if (fault != exception::hard_fault &&
      (!nvic_.enabled(fault) || nvic_.group_priority(nvic_.priority(fault)) >= level)) {
    n = exception::hard_fault;
    hfsr_bits |= SCB_HFSR_FORCED;
  }
  if (n == exception::hard_fault && level <= nvic_.priority(exception::hard_fault)) return lockup();
  scs_.record_fault(cfsr_bits, hfsr_bits);
  nvic_.set_pending(n, true);
  return enter(n, return_pc, std::nullopt);
}

// Exception entry. `chained` carries the EXC_RETURN of a handler that tail-chains into this
// one: its frame stays on the stack and is not pushed again.
std::optional<Stop> ExceptionModel::enter(int n, std::uint32_t return_pc,
                                          std::optional<std::uint32_t> chained) {
  const std::uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
  const bool from_thread = nvic_.current() == 0;
  bool fp_frame = false;
  std::uint32_t exc_return = 0;
  if (chained) {
    exc_return = *chained;
  } else {
    // The FP registers go into the frame at entry, which equals the lazy save at the first FP
    // instruction (nothing changes them before it); the save's cycles come at that
    // instruction (time_.lazy_fp_save).
    fp_frame = (control & CONTROL_FPCA) != 0 && scs_.automatic_fp_saving();
    const bool on_psp = from_thread && (control & CONTROL_SPSEL) != 0;
    const std::uint32_t sp = cpu_.reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    const std::size_t words = fp_frame ? extended_words : basic_words;
    const bool align8 = fp_frame || scs_.stack_align_8();
    const std::uint32_t frame =
        (sp - static_cast<std::uint32_t>(words * 4)) & (align8 ? ~7U : ~3U);
    const bool realigned = align8 && (sp & 4U) != 0;
    std::array<std::uint32_t, extended_words> f{};
    f[0] = cpu_.reg(UC_ARM_REG_R0);
    f[1] = cpu_.reg(UC_ARM_REG_R1);
    f[2] = cpu_.reg(UC_ARM_REG_R2);
    f[3] = cpu_.reg(UC_ARM_REG_R3);
    f[4] = cpu_.reg(UC_ARM_REG_R12);
    f[5] = cpu_.reg(UC_ARM_REG_LR);
    f[6] = return_pc & ~1U;
    f[7] = (cpu_.reg(UC_ARM_REG_XPSR) & ~(XPSR_ISR_Msk | XPSR_SPREALIGN)) |
           static_cast<std::uint32_t>(nvic_.current()) | (realigned ? XPSR_SPREALIGN : 0U);
    if (fp_frame) {
      for (int i = 0; i < 16; ++i) f[8 + static_cast<std::size_t>(i)] = cpu_.reg(UC_ARM_REG_S0 + i);
      f[24] = cpu_.reg(UC_ARM_REG_FPSCR);
    }
    if (!write_frame(frame, std::span(f).first(words))) return lockup();  // stacking error
    cpu_.set_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
    exc_return = EXC_RETURN_PREFIX | (fp_frame ? 0U : EXC_RETURN_FTYPE) |
                 (from_thread ? (on_psp ? EXC_RETURN_THREAD_PSP : EXC_RETURN_THREAD_MSP)
                              : EXC_RETURN_HANDLER_MSP);
    if (from_thread) thread_unprivileged_ = (control & CONTROL_NPRIV) != 0;
  }
  const std::uint32_t vector_address = scs_.vtor() + 4U * static_cast<std::uint32_t>(n);
  const auto vector = bus_.read_word(vector_address);
  if (!vector) return lockup();  // the vector table cannot be read
  // A handler runs privileged on the main stack, with no FP context of its own yet. CONTROL
  // goes first: the core switches stacks on an SPSEL write only while IPSR reads 0. IPSR is
  // mirrored into the core so that MRS IPSR reads the exception number.
  cpu_.set_reg(UC_ARM_REG_CONTROL, control & ~(CONTROL_SPSEL | CONTROL_NPRIV | CONTROL_FPCA));
  cpu_.set_reg(UC_ARM_REG_XPSR, (cpu_.reg(UC_ARM_REG_XPSR) & ~(XPSR_ICI_IT_Msk | XPSR_ISR_Msk)) | XPSR_T |
                                    static_cast<std::uint32_t>(n));
  cpu_.set_reg(UC_ARM_REG_LR, exc_return);
  nvic_.enter(n);
  ++entries_;
  const std::uint32_t handler = *vector & ~1U;
  const unsigned wait_states = peripherals_.wait_states();
  time_.now += chained ? timing_.tail_chain(vector_address, handler, wait_states)
                       : timing_.exception_entry(vector_address, handler, wait_states);
  if (fp_frame) time_.lazy_fp_save = timing_.lazy_fp_save();
  cpu_.set_pc(handler);
  time_.continue_at(handler);
  recorder_.stack_pointer(cpu_.reg(UC_ARM_REG_MSP));
  if ((*vector & 1U) == 0) return raise_fault(exception::usage_fault, SCB_CFSR_INVSTATE, handler);
  return std::nullopt;
}

std::optional<Stop> ExceptionModel::exception_return(std::uint32_t exc_return) {
  const std::uint32_t mode = exc_return & EXC_RETURN_MODE_Msk;
  const bool valid = (exc_return & EXC_RETURN_PREFIX) == EXC_RETURN_PREFIX &&
                     (mode == EXC_RETURN_HANDLER_MSP || mode == EXC_RETURN_THREAD_MSP ||
                      mode == EXC_RETURN_THREAD_PSP);
  if (!valid) return raise_fault(exception::usage_fault, SCB_CFSR_INVPC, exc_return & ~1U);
  nvic_.leave(nvic_.current());
  // Tail-chaining: a pending exception that pre-empts the context being returned to is
  // entered straight away, on the frame already stacked.
  if (const auto next = nvic_.next_pending();
      next && nvic_.group_priority(nvic_.priority(*next)) < execution_priority()) {
    return enter(*next, 0, exc_return);
  }
  const bool to_thread = mode != EXC_RETURN_HANDLER_MSP;
  const bool on_psp = mode == EXC_RETURN_THREAD_PSP;
  const bool fp_frame = (exc_return & EXC_RETURN_FTYPE) == 0;
  const std::size_t words = fp_frame ? extended_words : basic_words;
  std::uint32_t sp = cpu_.reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
  std::array<std::uint32_t, extended_words> f{};
  if (!read_frame(sp, std::span(f).first(words))) return lockup();  // unstacking error
  const std::uint32_t xpsr = f[7];
  const auto ipsr = static_cast<int>(xpsr & XPSR_ISR_Msk);
  if (to_thread != (ipsr == 0)) return raise_fault(exception::usage_fault, SCB_CFSR_INVPC, f[6]);
  cpu_.set_reg(UC_ARM_REG_R0, f[0]);
  cpu_.set_reg(UC_ARM_REG_R1, f[1]);
  cpu_.set_reg(UC_ARM_REG_R2, f[2]);
  cpu_.set_reg(UC_ARM_REG_R3, f[3]);
  cpu_.set_reg(UC_ARM_REG_R12, f[4]);
  cpu_.set_reg(UC_ARM_REG_LR, f[5]);
  if (fp_frame) {
    for (int i = 0; i < 16; ++i) cpu_.set_reg(UC_ARM_REG_S0 + i, f[8 + static_cast<std::size_t>(i)]);
    cpu_.set_reg(UC_ARM_REG_FPSCR, f[24]);
  }
  sp += static_cast<std::uint32_t>(words * 4);
  if ((xpsr & XPSR_SPREALIGN) != 0) sp |= 4U;
  cpu_.set_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
  // IPSR first, then SPSEL: back in thread mode the SPSEL write switches the core to the PSP.
  cpu_.set_reg(UC_ARM_REG_XPSR, xpsr & ~XPSR_SPREALIGN);
  cpu_.set_reg(UC_ARM_REG_CONTROL, (fp_frame ? CONTROL_FPCA : 0U) | (on_psp ? CONTROL_SPSEL : 0U) |
                                       (to_thread && thread_unprivileged_ ? CONTROL_NPRIV : 0U));
  nvic_.set_current(ipsr);
  const std::uint32_t pc = f[6] & ~1U;
  cpu_.set_pc(pc);
  time_.continue_at(pc);
  // A save still pending never stored the registers: nothing of them is read back.
  const bool fp_restored = fp_frame && time_.lazy_fp_save == 0;
  if (fp_frame) time_.lazy_fp_save = 0;
  time_.now += timing_.exception_return(fp_restored);
  if ((xpsr & XPSR_T) == 0) return raise_fault(exception::usage_fault, SCB_CFSR_INVSTATE, pc);
  return std::nullopt;
}

}  // namespace vboard
