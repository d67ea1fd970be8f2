#!/usr/bin/env bash
# Whole functional tests on the simulated nominal unit streaming instantly, with every wait
# skipped: the program's own time per run. functest_unpaced.sh [runs] [more functest_bench options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/benchmarks/functest_bench"
[ -x "$bench" ] || { echo "build functest_bench first: cmake --build $build --target functest_bench" >&2; exit 2; }
runs="${1:-5}"
[ $# -gt 0 ] && shift
export QT_QPA_PLATFORM=offscreen USBKESTRUM_D2XX="$build/sim/libkestrum-sim.so"
status=0
echo "== amplifier 2 fitted"
"$bench" --unit "$root/sim/units/nominal.ini" --skip-waits --runs "$runs" "$@" || status=1
echo "== no amplifier 2"
"$bench" --unit "$root/sim/units/nominal.ini" --no-amp2 --skip-waits --runs "$runs" "$@" || status=1
exit $status
