#!/usr/bin/env bash
# Installs the missing Debian packages, builds the program and its run folder, and runs
# the emulator in build/run with any further words (e.g. -model RiscPC).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
build="${BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target Corvane run_folder
cd "$build/run"
exec "$build/bin/Corvane" "$@"
