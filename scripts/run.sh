#!/usr/bin/env bash
# The main job: builds everything (installing missing packages first), then runs the firmware
# image on the virtual board with the default signal, or with the arguments given
# (see `scripts/run.sh --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >&2
exec build/host/tools/run/morvane-run --image build/target/morvane.elf "$@"
