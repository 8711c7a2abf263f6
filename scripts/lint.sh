#!/usr/bin/env bash
# Static analysis of our own code: cppcheck and clang-tidy over both builds' compile commands
# (which list only our sources). Fails on any finding. Expects both builds to be configured.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_BUILD:-build}
jobs=${MORVANE_JOBS:-$(nproc)}

for b in target host; do
  cppcheck --project="$build/$b/compile_commands.json" --quiet --error-exitcode=1 -j "$jobs" \
    --enable=warning,performance,portability --library=googletest --inline-suppr --std=c++20 \
    --suppress=missingIncludeSystem
done

sources() {  # the C++ sources of one build's compile commands
  grep -oE '"file": "[^"]+\.cpp"' "$build/$1/compile_commands.json" | cut -d'"' -f4 | sort -u
}

# The host build as it is.
sources host | xargs -r -P "$jobs" -n 4 clang-tidy --quiet -p "$build/host"

# The target build through clang's Arm target, with the cross toolchain's own system headers
# (newlib and libstdc++; the compiler's built-in headers such as arm_acle.h are clang's own).
extra=(--extra-arg=--target=arm-none-eabi --extra-arg=-mfloat-abi=hard)
while read -r dir; do
  extra+=("--extra-arg=-isystem$dir")
done < <(arm-none-eabi-g++ -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard \
  -xc++ -E -v /dev/null 2>&1 | sed -n '/#include <...> search starts here/,/End of search list/p' |
  grep '^ ' | sed 's/^ //' | grep -vE '/lib/gcc/arm-none-eabi/[0-9.]+/include(-fixed)?$')
# GCC's -mslow-flash-data (literals built by instructions) is code generation clang does not
# know: it reads a copy of the target's compile commands without it.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed 's/ -mslow-flash-data//g' "$build/target/compile_commands.json" >"$commands/compile_commands.json"
sources target | xargs -r -P "$jobs" -n 4 clang-tidy --quiet -p "$commands" "${extra[@]}"

echo "lint: cppcheck and clang-tidy found nothing"
