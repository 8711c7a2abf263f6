// The inside of vboard::Board: the core, the memory map and bus, the peripheral models, the
// exception model, virtual time and the records. Split over board.cpp (interface and state),
// bus.cpp (memory map, register accesses, the models' Chip), run.cpp (run control, hooks, time)
// and exceptions.cpp (entry, return, faults).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/block_cache.h"
#include "engine/board.h"
#include "engine/nvic.h"
#include "engine/system_control.h"
#include "engine/time_base.h"
#include "engine/unicorn_core.h"
#include "models/flash.h"
#include "models/rcc.h"
#include "timing/cycle_model.h"

namespace vboard {

// The memory of the chip.
namespace memory_map {
constexpr std::uint32_t flash_size = FLASH_END - FLASH_BASE + 1;  // 1 MB, also seen at address 0
constexpr std::uint32_t boot_alias = 0x00000000U;
constexpr std::uint32_t sram_size = SRAM_END - SRAM1_BASE + 1;                // 128 KB
constexpr std::uint32_t ccm_size = CCMDATARAM_END - CCMDATARAM_BASE + 1;      // 64 KB, data only
// A branch to an EXC_RETURN value lands here; the fetch faults (execute-never system region).
constexpr std::uint32_t exc_return_floor = 0xFFFFFF00U;
}  // namespace memory_map

struct Board::Impl final : Chip {
  Impl(ElfImage image, BoardOptions options);
  ~Impl();

  // --- Chip: what the models see -----------------------------------------------------------
  Cycles now() const override { return in_access_ ? access_time_ : now_; }
  const Clocks& clocks() const override { return rcc_->clocks(); }
  void set_irq(int irq, bool asserted) override;
  double analog_volts(AnalogPin pin, Cycles at) const override;
  void emit(Signal signal, Cycles at) override;
  void pin_changed(char port, int pin, bool level, Cycles at) override;
  void dac_output(int channel, std::uint32_t code, Cycles at) override;
  void clocks_will_change(Cycles at) override;

  // --- Bus (bus.cpp) -----------------------------------------------------------------------
  // One register block mapped into the core's address space.
  struct Window {
    Impl* board;
    Peripheral* block;
    std::uint32_t base;
  };
  // Where a data access of the current block came from.
  struct AccessSite {
    std::uint32_t pc;
    Cycles at;
  };
  void load_image();
  void map_memory();
  void build_models();
  std::uint32_t bus_read(Window& w, std::uint32_t offset, unsigned size);
  void bus_write(Window& w, std::uint32_t offset, unsigned size, std::uint32_t value);
  bool clock_gated(const Peripheral& p, std::uint32_t offset) const;
  AccessSite locate_access(std::uint32_t address, bool write);
  void after_model_calls();
  void record_access(const AccessSite& site, std::uint32_t address, std::uint32_t value,
                     unsigned size, bool write);
  Window* window_at(std::uint32_t address) const;
  bool read_memory(std::uint32_t address, std::span<std::uint8_t> out) const;
  std::optional<std::uint32_t> read_word(std::uint32_t address) const;
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void note_bus_error(std::uint32_t address, std::uint32_t pc, bool write);

  // --- Run control (run.cpp) ---------------------------------------------------------------
  // What a run call is after.
  struct Goal {
    std::optional<Cycles> end_cycles;
    std::optional<double> end_seconds;
    std::optional<std::uint32_t> reach;       // stop with Reached at this PC
    std::optional<std::uint32_t> return_to;   // stop with Returned at this PC ...
    std::uint32_t return_sp = 0;              // ... once the stack is back at this depth
  };
  Stop run(const Goal& goal);
  Stop step_one();
  std::optional<Stop> execute_one_instruction();
  std::optional<Stop> after_emulation(uc_err err);
  std::optional<Stop> trap_at_pc(std::uint32_t pc);
  std::optional<Stop> deliver_bus_fault();
  Cycles goal_end(const Goal& goal) const;
  void settle();  // brings every model to now_, delivering their events
  Cycles next_model_event() const;
  void advance_models(Cycles to);
  void update_exits(const Goal* goal, std::optional<std::uint32_t> except);
  Stop finish(Stop stop);
  void on_block(std::uint32_t address, std::uint32_t size);
  void request_stop_soon() { stop_at_ = 0; }
  void sample_sp();
  void sleep_until_event();

  // --- Exceptions (exceptions.cpp) ---------------------------------------------------------
  // Takes the pending exception that pre-empts, if any; `taken` tells whether one was.
  std::optional<Stop> take_pending(bool* taken = nullptr);
  std::optional<Stop> raise_fault(int fault, std::uint32_t cfsr_bits, std::uint32_t return_pc,
                                  std::uint32_t hfsr_bits = 0);
  std::optional<Stop> enter(int n, std::uint32_t return_pc, std::optional<std::uint32_t> chained);
  std::optional<Stop> exception_return(std::uint32_t exc_return);
  int execution_priority() const;
  bool write_frame(std::uint32_t address, std::span<const std::uint32_t> words);
  bool read_frame(std::uint32_t address, std::span<std::uint32_t> words) const;
  Stop lockup();

  // --- Unicorn callbacks (static members: they reach into the private Impl) ---------------
  static std::uint64_t mmio_read_hook(uc_engine*, std::uint64_t offset, unsigned size, void* user);
  static void mmio_write_hook(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                              void* user);
  static bool bad_access_hook(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* user);
  static void block_hook(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
  static void interrupt_hook(uc_engine* uc, std::uint32_t number, void* user);
  static void step_hook(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user);
  static void watch_hook(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* user);
  void install_run_hooks();

  // --- State -------------------------------------------------------------------------------
  ElfImage image_;
  BoardOptions options_;
  std::shared_ptr<const CycleModel> timing_;
  UnicornCore cpu_;
  std::vector<std::uint8_t> flash_ = std::vector<std::uint8_t>(memory_map::flash_size, 0xFF);

  Nvic nvic_;
  std::vector<std::unique_ptr<Peripheral>> models_;  // RCC first
  Rcc* rcc_ = nullptr;
  FlashInterface* flash_interface_ = nullptr;
  SystemControl scs_{*this, nvic_};
  std::vector<Peripheral*> clocked_;  // every block with its own time: the models and the SCS
  std::vector<std::unique_ptr<Window>> windows_;

  BlockCache blocks_;
  TimeBase time_{HSI_VALUE};

  // Time and the current block.
  Cycles now_ = 0;
  Cycles stop_at_ = 0;        // the block hook stops emulation at a block starting at or after
  Cycles poll_at_ = never;    // re-check interrupts masked by PRIMASK/BASEPRI/FAULTMASK
  bool in_access_ = false;
  Cycles access_time_ = 0;
  const BlockInfo* block_ = nullptr;
  Cycles block_start_ = 0;
  std::size_t access_cursor_ = 0;
  std::uint32_t fallthrough_ = 0;  // where the last block ended: entering elsewhere is a branch
  unsigned wait_states_ = 0;
  std::uint64_t instructions_ = 0;
  std::optional<Cycles> clock_change_at_;
  bool stepping_ = false;
  bool step_started_ = false;
  BlockInfo step_block_;
  std::atomic<bool> interrupt_requested_{false};

  // Why the last emulation stretch ended, set by the hooks.
  std::optional<std::uint32_t> trap_pc_;        // FP while CPACR denies it, or WFI/WFE
  std::optional<std::uint32_t> interrupt_no_;   // Unicorn exception number (UC_HOOK_INTR)
  bool peripheral_error_ = false;               // a register block refused an access
  bool watch_hit_ = false;
  // A bus error reported by a stop, raised as a BusFault when the run resumes.
  struct PendingBusFault {
    std::uint32_t cfsr;
    std::uint32_t return_pc;
    std::uint32_t address;
  };
  std::optional<PendingBusFault> pending_bus_fault_;
  bool locked_ = false;

  // Exits: breakpoints and the addresses the current run stops at.
  std::set<std::uint32_t> breakpoints_;
  std::set<std::uint32_t> trap_exits_;
  std::vector<std::uint64_t> exits_;
  std::vector<std::uint64_t> wanted_exits_;

  // Watchpoints on memory.
  struct Watch {
    std::uint32_t address;
    std::uint32_t length;
    WatchKind kind;
    uc_hook hook;
  };
  std::vector<Watch> watches_;
  std::optional<WatchHit> last_watch_;

  // The thread's privilege while a handler runs (the core itself stays in thread mode).
  bool thread_unprivileged_ = false;

  // Records.
  std::array<std::function<double(double)>, 2> inputs_;
  std::array<std::array<std::vector<Edge>, GPIO_PIN_COUNT>, 9> edges_;  // ports A..I
  std::array<std::vector<DacChange>, 2> dac_;
  std::vector<RegisterAccess> trace_;
  std::optional<BusError> bus_error_;
  std::uint32_t lowest_sp_ = 0;
  bool sp_dirty_ = false;
};

}  // namespace vboard
