// A 512-point level spectrum (levels and phases) with TRealFFT against the same spectrum from
// an FFTW real-to-complex plan, in 16-bit and double form, on one random block. Prints the
// time ratios TRealFFT / FFTW at the end.
#include "ArrayTypes.h"
#include "fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

namespace {

constexpr int N = 512;
constexpr int M = N / 2;
constexpr double Gain = -73.0;
constexpr double Factor = 100.0;  // hundredths of a dB

const std::array<int16_t, N>& Block()
{
    // Made once from a fixed seed over the full int16 range, so every benchmark and the spectrum
    // check see the same samples.
    static const std::array<int16_t, N> block = [] {
        std::array<int16_t, N> b{};
        std::mt19937 rng(512);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        for (auto& s : b) s = static_cast<int16_t>(sample(rng));
        return b;
    }();
    return block;
}

// The reference pipeline: one r2c plan made once, then the same level scale and phases.
class FftwSpectrum {
public:
    // FFTW_MEASURE times trial transforms and may overwrite in and out, so the plan is made here,
    // before Run copies any input in.
    FftwSpectrum()
        : in(fftw_alloc_real(N)), out(fftw_alloc_complex(M + 1)),
          plan(fftw_plan_dft_r2c_1d(N, in, out, FFTW_MEASURE))
    {
    }
    ~FftwSpectrum()
    {
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
    }

    // Copies the first N samples of x into the plan's input before anything is written to y, so
    // callers can pass one array as both. The bins are scaled by 1/sqrt(N) and stored as levels in
    // hundredths of a dB, since 6*log2 is close to 20*log10. For example, a magnitude of 1024
    // gives 6*10 - 38 = 22, times 100 is 2200, plus the gain of -7300 gives -5100. The results go
    // to dst[0..M] as levels, then to dst[M+1..N-1] as phases.
    template <typename T, typename Store>
    void Run(const TArray<T, 1, 2048>& x, TArray<T, 1, 2048>& y, Store store)
    {
        const T* src = x.Data();
        for (int i = 0; i < N; ++i) in[i] = src[i];
        fftw_execute(plan);
        const double scale = 1.0 / std::sqrt(double(N));
        const double gain = Gain * Factor;
        T* dst = y.Data();
        const double re0 = out[0][0] * scale;
        // The DC bin uses its real part alone and has its own offset of -50. A zero or negative
        // value gives the floor of -50 instead of a logarithm.
        store((re0 > 0 ? 6 * std::log2(re0) - 50 : -50) * Factor + gain, dst[0]);
        for (int k = 1; k <= M; ++k) {
            const double re = out[k][0] * scale, im = out[k][1] * scale;
            const double mag = std::sqrt(re * re + im * im);
            // A zero magnitude contributes 0 before the -38 offset and the gain are applied.
            store((mag > 0 ? 6 * std::log2(mag) : 0) * Factor - 38 * Factor + gain, dst[k]);
        }
        // Only bins 1..M-1 get a phase, with ±π scaled to ±32767. DC and the Nyquist bin have
        // none.
        for (int k = 1; k < M; ++k)
            store(std::atan2(out[k][0], out[k][1]) * (32767 / M_PI), dst[M + k]);
    }

private:
    double* in;
    fftw_complex* out;
    fftw_plan plan;
};

// Rounds with nearbyint, then narrows through RangeChecked.
void StoreInt(double v, int16_t& out) { out = RangeChecked<int16_t>(std::nearbyint(v)); }
void StoreDouble(double v, double& out) { out = v; }

template <typename Array>
std::unique_ptr<Array> Input()
{
    auto a = std::make_unique<Array>();
    for (int i = 0; i < N; ++i) (*a)[i + 1] = Block()[i];
    return a;
}

TRealFFT& Component(tDataType type)
{
    // A single TRealFFT, configured once with the same N and gain as FftwSpectrum. Each caller
    // only switches its DataType, so the benchmarks share it.
    static TRealFFT fft = [] {
        TRealFFT f;
        f.SetNumberDataPoints(N);
        f.SetGainAdjustment(Gain);
        f.Precision = tResultPrecision::p10mdB;
        return f;
    }();
    fft.DataType = type;
    return fft;
}

template <typename Array>
void BM_RealFFT(benchmark::State& state)
{
    const auto input = Input<Array>();
    auto work = std::make_unique<Array>();
    TRealFFT& fft = Component(std::is_same_v<Array, TSmallIntArray> ? tDataType::tInteger : tDataType::tReal);
    for (auto _ : state) {
        *work = *input;  // transformed in place, as the bench does
        fft.Execute(*work, *work);
        // These two calls keep the compiler from discarding the transform's writes as unused.
        benchmark::DoNotOptimize(work->Data());
        benchmark::ClobberMemory();
    }
}

template <typename Array>
void BM_FFTW(benchmark::State& state)
{
    const auto input = Input<Array>();
    auto work = std::make_unique<Array>();
    // The plan is built here, before the timed loop, so the measured time covers copying,
    // executing and storing but not planning.
    FftwSpectrum fftw;
    for (auto _ : state) {
        *work = *input;
        if constexpr (std::is_same_v<Array, TSmallIntArray>) fftw.Run(*work, *work, StoreInt);
        else fftw.Run(*work, *work, StoreDouble);
        benchmark::DoNotOptimize(work->Data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_RealFFT<TSmallIntArray>)->Name("RealFFT/int16");
BENCHMARK(BM_FFTW<TSmallIntArray>)->Name("FFTW/int16");
BENCHMARK(BM_RealFFT<TDoubleArray>)->Name("RealFFT/double");
BENCHMARK(BM_FFTW<TDoubleArray>)->Name("FFTW/double");

// Both pipelines must give the same spectrum, or the timing compares nothing.
bool SameSpectrum()
{
    // Two separate copies are needed, because each pipeline transforms its own array in place.
    auto a = Input<TDoubleArray>(), b = Input<TDoubleArray>();
    Component(tDataType::tReal).Execute(*a, *a);
    FftwSpectrum fftw;
    fftw.Run(*b, *b, StoreDouble);
    double worst = 0;
    // Levels and phases are compared element by element over all N elements.
    for (int i = 1; i <= N; ++i) worst = std::max(worst, std::fabs((*a)[i] - (*b)[i]));
    std::printf("largest difference between the two spectra: %.3g (hundredths of a dB / phase units)\n", worst);
    return worst < 0.01;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour is used only when stdout is a terminal.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> time;  // real time per iteration, ns
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Keeps one time per benchmark name. If repetitions add aggregates, the median is kept;
        // otherwise the iteration run is kept. A later matching run overwrites an earlier one.
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                time[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The check runs before any timing, and the program exits with 1 if the spectra differ.
    if (!SameSpectrum()) {
        std::fprintf(stderr, "the two spectra differ\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.time;
    auto ratio = [&](const char* form) {
        const std::string a = std::string("RealFFT/") + form, b = std::string("FFTW/") + form;
        // A form is skipped when either of its two benchmarks did not run, for instance when a
        // filter left it out.
        if (!t.count(a) || !t.count(b)) return;
        std::printf("ratio %s: %.2f (TRealFFT %.0f ns, FFTW %.0f ns)\n", form, t[a] / t[b], t[a], t[b]);
    };
    ratio("int16");
    ratio("double");
    // The overall ratio is printed only when all four benchmarks ran. It divides the sum of both
    // TRealFFT times by the sum of both FFTW times.
    if (t.size() == 4)
        std::printf("ratio: %.2f\n", (t["RealFFT/int16"] + t["RealFFT/double"]) / (t["FFTW/int16"] + t["FFTW/double"]));
    return 0;
}
