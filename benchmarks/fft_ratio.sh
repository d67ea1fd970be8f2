#!/usr/bin/env bash
# Builds the FFT benchmark and prints how long a 512-point level spectrum takes with TRealFFT
# against the FFTW-based pipeline (the last lines: the ratios).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j3 --target fft_benchmark >/dev/null
build/benchmarks/fft_benchmark --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
