#!/usr/bin/env bash
# Runs every benchmark program once and prints its figures. Only executable files count:
# the build folder also holds the generated *_autogen folders of each program.
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
done
if [ "$found" -eq 0 ]; then
  echo "run-benchmarks: no benchmark programs in $build/bench (built with SCRIVLET_BUILD_BENCH=OFF?)" >&2
  exit 1
fi
