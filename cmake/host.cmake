# Host build: the virtual board, the tools and the tests.
#
# Every module is built with -ffp-contract=off and SSE scalar math, so a host float
# multiply-then-add rounds exactly like the firmware's vmul.f32 + vadd.f32: the host model of
# the filter then matches the image bit for bit.
add_compile_options(-Wall -Wextra -Werror -ffp-contract=off -msse2 -mfpmath=sse)

# The sanitizer build (preset host-sanitize): every report ends the process, so a test fails.
# GCC's manual warns that the instrumentation makes -Wmaybe-uninitialized give false positives
# (GCC 12 finds them inside libstdc++'s std::function and std::regex); the plain host build
# keeps that warning as an error.
option(MORVANE_SANITIZE "Build with AddressSanitizer, LeakSanitizer and UBSan" OFF)
if(MORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where the target build leaves the image that the board and the image tests run.
set(MORVANE_TARGET_DIR "${CMAKE_SOURCE_DIR}/build/target" CACHE PATH
    "Build folder of the target preset (holds morvane.elf)")

find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)

foreach(dir board tools tests)
  add_subdirectory(${dir})
endforeach()
