// The real-time ADC monitor on the simulated unit streaming at the real 25 kHz rate, both
// tones playing on the amplifier's loopback, the program's waits kept:
//   - plotted sweeps per second over 10 s of collecting (one sweep of 512 frames is 20.5 ms
//     of signal, plus the 1 ms and 10 ms waits of a round: about 29 per second at best);
//   - the time the user-interface thread spends in each display call (clearing and refilling
//     the trace, the count) and in each drawing of the chart that follows it;
//   - the time from a Stop click to the unit at rest, with a display call pending.
//
//   monitor_bench [--unit FILE] [--seconds N] [--stops N]
// with USBKESTRUM_D2XX naming the simulated unit's library (monitor_paced.sh sets it).
#include "RealTimeADCunit.h"
#include "ScriptedDialogs.h"
#include "SimAccess.h"
#include "StudyBench.h"
#include "main.h"
#include "ui_RealTimeADCunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs each display call (a blocking queued call into the window) itself and times it.
class DisplayTimer : public QObject {
public:
    std::vector<double> ms;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::MetaCall) return false;
        QElapsedTimer t;
        t.start();
        watched->event(e);
        ms.push_back(t.nsecsElapsed() / 1e6);
        return true;
    }
};

int StopsSent(const SimAccess& sim)
{
    const auto p = sim.Packets();
    return int(std::count(p.begin(), p.end(), std::vector<uint8_t>{21}));
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenSimulatedUnit();
    QApplication app(argc, argv);
    QString unit = KESTRUM_UNITS_DIR "/nominal-paced.ini";
    int seconds = 10, stops = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--unit") unit = args[i + 1];
        else if (args[i] == "--seconds") seconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--stops") stops = std::max(1, args[i + 1].toInt());
        else {
            std::fprintf(stderr, "usage: monitor_bench [--unit FILE] [--seconds N] [--stops N]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!UseScratchProgram(dir, unit)) return 2;
    ScriptedDialogs script;
    auto form = std::make_unique<TForm1>();
    SimAccess sim;
    if (!form->DevicePresent || !sim.Loaded()) {
        std::fprintf(stderr, "the simulated unit did not sign on: %s\n", qPrintable(form->StatusText()));
        return 1;
    }

    int status = 0;
    {
        TRealTimeADCForm w(*form);
        w.show();
        w.ui->EnableDACs->setChecked(true);
        w.ui->EnableAmps->setChecked(true);
        w.ui->EnableLoopback->setChecked(true);
        DisplayTimer display;
        w.installEventFilter(&display);
        std::vector<double> drawMs;
        QElapsedTimer drawing;
        QObject::connect(w.ui->RespChart, &QCustomPlot::beforeReplot, [&] { drawing.start(); });
        QObject::connect(w.ui->RespChart, &QCustomPlot::afterReplot, [&] { drawMs.push_back(drawing.nsecsElapsed() / 1e6); });

        // Throughput. The worker writes Sweeps; the count is read where the display call shows
        // it, on this thread.
        const auto shownSweeps = [&w] { return w.ui->Label3->text().toInt(); };
        w.ui->RunBtn->click();  // the set-up's waits (2.1 s) pass here
        const int first = shownSweeps();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = t.nsecsElapsed() / 1e9;
        const int plotted = shownSweeps() - first;
        w.ui->RunBtn->click();
        const double rate = plotted / elapsed;
        std::printf("plotted %d sweeps in %.2f s: %.2f per second (goal at least 25)\n", plotted, elapsed, rate);
        std::printf("display call: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms over %zu calls (goal at most 5)\n",
                    Percentile(display.ms, 0.5), Percentile(display.ms, 0.99), Percentile(display.ms, 1.0),
                    display.ms.size());
        std::printf("chart drawing: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms over %zu drawings\n",
                    Percentile(drawMs, 0.5), Percentile(drawMs, 0.99), Percentile(drawMs, 1.0), drawMs.size());
        if (rate < 25 || Percentile(display.ms, 1.0) > 5) status = 1;

        // Stop with a display call pending.
        std::vector<double> stopMs;
        for (int i = 0; i < stops; ++i) {
            w.ui->RunBtn->click();
            sim.ClearTrace();
            while (StopsSent(sim) == 0) QThread::msleep(1);  // the worker now waits in its display call
            QElapsedTimer s;
            s.start();
            w.ui->RunBtn->click();
            stopMs.push_back(s.nsecsElapsed() / 1e6);
        }
        std::printf("Stop with a display call pending: longest %.2f ms, median %.2f ms over %d stops (goal at most 100)\n",
                    Percentile(stopMs, 1.0), Percentile(stopMs, 0.5), stops);
        if (Percentile(stopMs, 1.0) > 100) status = 1;
    }
    form->close();
    form.reset();
    SetExecutablePath({});
    return status;
}
