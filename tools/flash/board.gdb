# GDB set-up for debugging morvane on a real STM32F4 Discovery board through OpenOCD.
# In one terminal:   openocd -f board/stm32f4discovery.cfg
# In another:        gdb-multiarch -x tools/flash/board.gdb build/target/morvane.elf
target extended-remote :3333
# Halt the core before writing its flash, then start again from the reset vector.
monitor reset halt
load
monitor reset halt
break main
continue
