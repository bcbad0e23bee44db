#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then builds everything but
# the benchmarks again with the address and undefined-behaviour sanitizers and runs the
# tests there (CORVANE_SANITIZE=0 skips that second pass). Both builds treat warnings as
# errors; the main one is a Release build, as a user makes it, so that a warning only the
# optimiser finds fails here too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
jobs=$(nproc)
build="${BUILD_DIR:-$top/build}"
# The sanitized pass runs the fuzz and mutation tests over the whole tree, so the main build
# leaves out its own sanitized copies of them when that pass follows.
variants=ON
if [ "${CORVANE_SANITIZE:-1}" != 0 ]; then variants=OFF; fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZED_VARIANTS=$variants
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
if [ "${CORVANE_SANITIZE:-1}" != 0 ]; then
  sanitize="$build-sanitize"
  cmake -S "$top" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON
  cmake --build "$sanitize" -j "$jobs"
  (cd "$sanitize" && ctest --output-on-failure -j "$jobs" --timeout 600)
fi
