// The IMD study on the simulated unit streaming at the real rate, timed: bursts per second,
// the time to 1,000 averaged sweeps, the display of one burst, the Stop, and the sweeps lost
// to drop-outs over 100 bursts. The main window runs offscreen in a scratch program folder
// with every dialog answered by script; the program's waits are kept.
//
//   imd_bench [--unit FILE] [--bursts N]
#include "IMDGraphUnit.h"
#include "ScriptedDialogs.h"
#include "Sleep.h"
#include "StudyBench.h"
#include "main.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Serves the window until done().
template <typename F>
void Serve(F done)
{
    while (!done()) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}
}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenSimulatedUnit();
    QApplication app(argc, argv);
    QApplication::setApplicationName("USB Kestrum Test Program");
    QString unit = KESTRUM_UNITS_DIR "/nominal-paced.ini";
    int bursts = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--unit" && i + 1 < args.size()) unit = args[++i];
        else if (args[i] == "--bursts" && i + 1 < args.size()) bursts = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: imd_bench [--unit FILE] [--bursts N]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    if (!UseScratchProgram(dir, unit)) return 2;
    ScriptedDialogs script;

    std::atomic<int> burstsDone{0};
    std::vector<Clock::time_point> burstEnds;  // written by the worker only, read after Stop
    SetSleepHook([&](unsigned ms) {
        if (ms == 50) {
            burstEnds.push_back(Clock::now());
            ++burstsDone;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });

    auto form = std::make_unique<TForm1>();
    if (!form->DevicePresent) {
        std::fprintf(stderr, "the simulated unit did not sign on: %s\n", qPrintable(form->StatusText()));
        return 1;
    }
    auto study = std::make_unique<TIMDgraphForm>(*form);

    // Bursts.
    const auto start = Clock::now();
    study->BitBtn1->click();
    const auto collecting = Clock::now();
    double toThousand = 0;  // 0: not reached
    Serve([&] {
        if (toThousand == 0 && study->Aves >= 1000) toThousand = Seconds(Clock::now() - collecting);
        return burstsDone >= bursts;
    });
    const auto stopAt = Clock::now();
    study->BitBtn1->click();
    const double stopSeconds = Seconds(Clock::now() - stopAt);
    const int done = burstsDone;
    const double span = Seconds(burstEnds[size_t(bursts - 1)] - burstEnds[0]);
    const double perSecond = bursts > 1 ? (bursts - 1) / span : 0;
    const int lost = 16 * done - study->Aves;

    // The display of one burst, with the chart drawn.
    std::vector<double> display;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        study->ShowSpectrum();
        study->Chart1->replot(QCustomPlot::rpImmediateRefresh);
        display.push_back(Seconds(Clock::now() - t0) * 1000);
    }
    std::sort(display.begin(), display.end());

    // Stop again, a few times, at a random point of a burst.
    std::vector<double> stops{stopSeconds * 1000};
    for (int i = 0; i < 4; ++i) {
        burstsDone = 0;
        burstEnds.clear();
        study->BitBtn1->click();
        Serve([&] { return burstsDone >= 2; });
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i + 1)));
        const auto t0 = Clock::now();
        study->BitBtn1->click();
        stops.push_back(Seconds(Clock::now() - t0) * 1000);
    }
    std::sort(stops.begin(), stops.end());

    std::printf("set-up %.3f s; %d bursts, %.2f bursts/s\n", Seconds(collecting - start), done, perSecond);
    if (toThousand > 0) std::printf("1000 averaged sweeps after %.2f s\n", toThousand);
    std::printf("display: median %.2f ms, max %.2f ms; stop: median %.0f ms, max %.0f ms\n", display[50],
                display.back(), stops[stops.size() / 2], stops.back());
    std::printf("sweeps lost to drop-outs in %d bursts: %d\n", done, lost);
    std::fflush(stdout);
    study.reset();
    form->close();
    form.reset();
    SetSleepHook({});
    return perSecond >= 2.0 && display.back() <= 20 && stops.back() <= 600 && lost == 0 ? 0 : 1;
}
