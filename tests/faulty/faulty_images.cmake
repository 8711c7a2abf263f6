# Fixture images for the tests: the firmware's sources and flags with the interrupt module
# swapped for tests/faulty/faulty_it.cpp, one image per injected fault
# (morvane-fault-<name>.elf beside morvane.elf). Included by cmake/firmware.cmake.
set(morvane_faulty_sources ${MORVANE_FIRMWARE_SOURCES})
list(REMOVE_ITEM morvane_faulty_sources ${CMAKE_SOURCE_DIR}/Core/Src/stm32f4xx_it.cpp)
foreach(fault silent_dac2 undefined bkpt hang bus late)
  string(TOUPPER ${fault} define)
  string(REPLACE _ - name ${fault})
  morvane_firmware_image(morvane-fault-${name} ${morvane_faulty_sources}
      ${CMAKE_CURRENT_LIST_DIR}/faulty_it.cpp $<TARGET_OBJECTS:morvane_main>)
  target_compile_definitions(morvane-fault-${name} PRIVATE MORVANE_FAULT_${define}=1)
endforeach()
