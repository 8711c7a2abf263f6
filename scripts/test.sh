#!/usr/bin/env bash
# Every test: builds both builds (installing missing packages first), runs the host test suite
# through CTest, builds the host again under AddressSanitizer, LeakSanitizer and UBSan (preset
# host-sanitize) and runs the suite there, where any report fails its test; then the static
# analysis.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=${MORVANE_JOBS:-$(nproc)}
ctest --preset host -j "$jobs" "$@"
[ -f build/host-sanitize/build.ninja ] || cmake --preset host-sanitize >/dev/null
cmake --build --preset host-sanitize -j "$jobs"
ctest --preset host-sanitize -j "$jobs" "$@"
scripts/lint.sh
