#!/usr/bin/env bash
# Every test: builds both builds (installing missing packages first), runs the host test suite
# through CTest, then the static analysis.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset host -j "${MORVANE_JOBS:-$(nproc)}" "$@"
scripts/lint.sh
