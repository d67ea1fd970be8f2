#!/usr/bin/env bash
# The real-time ADC monitor on the simulated nominal unit streaming at the real 25 kHz rate:
# plotted sweeps per second, the display call's time, Stop with a display call pending.
# monitor_paced.sh [monitor_bench options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/benchmarks/monitor_bench"
[ -x "$bench" ] || { echo "build monitor_bench first: cmake --build $build --target monitor_bench" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen USBKESTRUM_D2XX="$build/sim/libkestrum-sim.so"
exec "$bench" "$@"
