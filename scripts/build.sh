#!/usr/bin/env bash
# Installs what is missing, then configures and builds both builds: the firmware image
# (build/target) and the virtual board, tools and tests (build/host).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${MORVANE_JOBS:-$(nproc)}
for preset in target host; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
