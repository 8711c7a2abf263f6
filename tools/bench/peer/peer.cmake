# The benchmarks' peer image morvane-direct.elf: the firmware's sources and flags with the
# interrupt module swapped for tools/bench/peer/direct_it.cpp (a direct-form filter step).
# Included by cmake/firmware.cmake after the firmware image is defined.
set(morvane_direct_sources ${MORVANE_FIRMWARE_SOURCES})
list(REMOVE_ITEM morvane_direct_sources ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_it.cpp)
morvane_firmware_image(morvane-direct ${morvane_direct_sources}
    ${CMAKE_CURRENT_LIST_DIR}/direct_it.cpp $<TARGET_OBJECTS:morvane_main>)
