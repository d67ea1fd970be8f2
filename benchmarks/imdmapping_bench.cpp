// The IMD mapping on the simulated unit, timed: the time per point on a unit streaming at the
// real 25 kHz rate with the program's waits kept (against the physical time of a point: its
// sweeps at 25 kHz plus its waits), the time Stop takes, and a full redraw of a 10 x 160 map,
// of ordinary levels and of the worst a data file can hold (levels and frequencies far beyond
// the axes).
//
//   imdmapping_bench [--unit FILE] [--points N] [--redraws N]
//
// The unit defaults to sim/units/nominal-paced.ini.
// The window runs offscreen over a main window in a scratch program folder, every dialog
// answered by script.
#include "Chart3D.h"
#include "IMDMappingUnit.h"
#include "ScriptedDialogs.h"
#include "Sleep.h"
#include "StudyBench.h"
#include "main.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenSimulatedUnit();
    QApplication app(argc, argv);
    QApplication::setApplicationName("USB Kestrum Test Program");
    QString unit = KESTRUM_UNITS_DIR "/nominal-paced.ini";
    int points = 12, redraws = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--unit") unit = args[i + 1];
        else if (args[i] == "--points") points = std::max(2, args[i + 1].toInt());
        else if (args[i] == "--redraws") redraws = std::max(1, args[i + 1].toInt());
    }

    QTemporaryDir dir;
    if (!UseScratchProgram(dir, unit)) return 2;
    ScriptedDialogs script;
    long long waitedMs = 0;
    SetSleepHook([&](unsigned ms) {
        waitedMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    auto form = std::make_unique<TForm1>();
    if (!form->DevicePresent) {
        std::fprintf(stderr, "the simulated unit did not sign on: %s\n", qPrintable(script.Log.join(" / ")));
        return 1;
    }
    auto w = std::make_unique<TIMDmappingForm>(*form);
    w->show();

    // Points: the moments the progress label changes (it names the pass and the point).
    w->BitBtn1Click();
    std::vector<Clock::time_point> updates;
    QString seen = w->Label9->text();
    const auto started = Clock::now();
    while (int(updates.size()) < points && Clock::now() - started < std::chrono::seconds(60)) {
        QCoreApplication::processEvents();
        if (w->Label9->text() != seen) {
            seen = w->Label9->text();
            updates.push_back(Clock::now());
        }
        QThread::usleep(200);
    }
    std::vector<double> perPoint;
    for (size_t i = 1; i < updates.size(); ++i) perPoint.push_back(Ms(updates[i] - updates[i - 1]));
    const auto s0 = Clock::now();
    w->BitBtn1Click();
    const double stopMs = Ms(Clock::now() - s0);
    // One point's physical time: 18 sweeps of 512 frames at 25 kHz, 16 waits of 1 ms, 50 ms.
    const double physical = 18 * 512 / 25.0 + 16 + 50;
    std::printf("point: median %.1f ms, max %.1f ms over %zu points (physical %.1f ms)\n", Median(perPoint),
                perPoint.empty() ? 0 : *std::max_element(perPoint.begin(), perPoint.end()), perPoint.size(), physical);
    std::printf("stop: %.1f ms\n", stopMs);

    // A full redraw of 10 plots x 160 points, repainted: a map of ordinary levels, then the
    // worst data files.
    const auto timeRedraws = [&](const char* what) {
        std::vector<double> redrawMs;
        for (int i = 0; i < redraws; ++i) {
            const auto r0 = Clock::now();
            w->RedrawAll();
            w->Chart1->repaint();
            redrawMs.push_back(Ms(Clock::now() - r0));
        }
        std::printf("full redraw of %d points, %s: median %.1f ms, max %.1f ms over %d redraws\n", MapPlots * MapPoints,
                    what, Median(redrawMs), *std::max_element(redrawMs.begin(), redrawMs.end()), redraws);
    };
    w->RxSpinEdit4->setValue(10);
    for (int s = 1; s <= MapPlots; ++s)
        for (int p = 1; p <= MapPoints; ++p)
            w->IMDTable(p, s) = TIMDPoint{int32_t(700 + p * 45), -7, -8, -60.0 - s * 4 - (p % 7), -100, 0};
    w->PointsPerPlot = MapPoints;
    timeRedraws("ordinary levels");

    // Data files, each loaded through the window's menu item: every point of every plot
    // alternating between two levels (at the axis' ends, or far above them) and F2 in range or
    // far beyond the axis.
    const struct {
        double high, low;
        int32_t farF2;  // 0: every F2 in range
        const char* what;
    } files[] = {
        {10, -130, 0, "file: DP alternating 10 / -130 dB (the axis' ends)"},
        {1e6, -100, 0, "file: DP alternating 1e6 / -100 dB"},
        {-60, -60, 2000000000, "file: F2 alternating in range / 2e9 Hz"},
        {1e6, -100, 2000000000, "file: DP 1e6 / -100 dB and F2 in range / 2e9 Hz"},
    };
    for (const auto& f : files) {
        auto table = std::make_unique<TIMDTable>();
        for (int s = 1; s <= MapPlots; ++s)
            for (int p = 1; p <= MapPoints; ++p) {
                const bool odd = p % 2 == 1;
                (*table)(p, s) = TIMDPoint{f.farF2 && !odd ? f.farF2 : int32_t(700 + p * 45), -7, -8, odd ? f.high : f.low, -100, 0};
            }
        const QString file = dir.filePath("map.IMDdata");
        SaveIMDdata(file, TIMDdataHeader{700, 8000, 0, 0, 2, 1.22, PackDeltas(1, 1), MapPlots, MapPoints}, *table);
        script.FileAnswers.push_back(file);
        w->Loaddatafromfile1Click();
        if (w->PointsPerPlot != MapPoints || w->IMDTable(1, 1).DP != f.high) {
            std::fprintf(stderr, "the data file was not loaded: %s\n", qPrintable(script.Log.join(" / ")));
            return 1;
        }
        timeRedraws(f.what);
    }
    w.reset();
    form->close();
    form.reset();
    SetSleepHook({});
    return 0;
}
