#!/usr/bin/env bash
# One whole functional test on the simulated nominal unit streaming at the real 25 kHz rate,
# with the program's waits kept: its wall time against the physical bound (the waits it asks
# for plus the frames streamed at 25 kHz), as a ratio. Runs with amplifier 2 fitted and
# without, unless told which: functest_paced.sh [amp2|noamp2|both] [more functest_bench options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/benchmarks/functest_bench"
[ -x "$bench" ] || { echo "build functest_bench first: cmake --build $build --target functest_bench" >&2; exit 2; }
which="${1:-both}"
[ $# -gt 0 ] && shift
unit="$root/sim/units/nominal-paced.ini"
export QT_QPA_PLATFORM=offscreen USBKESTRUM_D2XX="$build/sim/libkestrum-sim.so"
status=0
if [ "$which" = amp2 ] || [ "$which" = both ]; then
  echo "== amplifier 2 fitted"
  "$bench" --unit "$unit" "$@" || status=1
fi
if [ "$which" = noamp2 ] || [ "$which" = both ]; then
  echo "== no amplifier 2"
  "$bench" --unit "$unit" --no-amp2 "$@" || status=1
fi
exit $status
