#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then builds the platform,
# framework, ARM and translator layers again with the address and undefined-behaviour
# sanitizers and runs their tests (CORVANE_SANITIZE=0 skips that second pass).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
jobs=$(nproc)
build="${BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
if [ "${CORVANE_SANITIZE:-1}" != 0 ]; then
  sanitize="$build-sanitize"
  cmake -S "$top" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
  cmake --build "$sanitize" -j "$jobs"
  (cd "$sanitize" && ctest --output-on-failure -j "$jobs" --timeout 600)
fi
