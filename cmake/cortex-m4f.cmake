# Toolchain file for the STM32F407VG's core: Cortex-M4 with the single-precision FPU,
# hard-float calling convention.
include(${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)

set(MORVANE_CORE_FLAGS "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${MORVANE_CORE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${MORVANE_CORE_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${MORVANE_CORE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${MORVANE_CORE_FLAGS}")
