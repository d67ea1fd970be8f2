// Whole functional tests on the simulated unit, timed. The main window runs offscreen in a
// scratch program folder with every dialog answered by script, and the functional test is
// clicked as a user would.
//
//   functest_bench --unit FILE [--no-amp2] [--skip-waits] [--runs N]
//
// Each run prints its wall time, the waits the program asked for, and the frames the unit
// streamed (ADC length x sweep count of every Go it was sent). With the waits kept and a unit
// that streams at the real rate (Pace=1), the physical bound of a run is those waits plus the
// frames at 25 kHz, and the run is reported as a ratio to it. With --skip-waits every wait
// returns at once, so on an unpaced unit the wall time is the program's own time.
#include "Process.h"
#include "ScriptedDialogs.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "main.h"
#include "ui_main.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double FrameRate = 25000.0;

struct Options {
    QString unit;
    bool noAmp2 = false;
    bool skipWaits = false;
    int runs = 1;
};

struct Run {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double waitSeconds = 0;
    long long frames = 0;
    int results = 0;
    QStringList failures;
    bool paced = false;
};

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: functest_bench --unit FILE [--no-amp2] [--skip-waits] [--runs N]\n");
    std::exit(2);
}

Options Parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--unit" && i + 1 < args.size()) o.unit = args[++i];
        else if (a == "--no-amp2") o.noAmp2 = true;
        else if (a == "--skip-waits") o.skipWaits = true;
        else if (a == "--runs" && i + 1 < args.size()) o.runs = std::max(1, args[++i].toInt());
        else Usage();
    }
    if (o.unit.isEmpty()) Usage();
    return o;
}

// The unit description, with amplifier 2 taken out when asked; returns the file to use and
// whether the unit streams at the real rate.
QString PrepareUnit(const Options& o, const QTemporaryDir& dir, bool& paced)
{
    QFile in(o.unit);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(o.unit));
        std::exit(2);
    }
    QString text = QString::fromUtf8(in.readAll());
    paced = QRegularExpression("^\\s*Pace\\s*=\\s*1\\s*$", QRegularExpression::MultilineOption).match(text).hasMatch();
    if (!o.noAmp2) return o.unit;
    text.replace(QRegularExpression("^(\\s*Amp2\\s*=).*$", QRegularExpression::MultilineOption), "\\1 0");
    if (!text.contains(QRegularExpression("^\\s*Amp2\\s*=", QRegularExpression::MultilineOption)))
        text.replace(QRegularExpression("^\\[Unit\\]\\s*$", QRegularExpression::MultilineOption), "[Unit]\nAmp2=0");
    const QString path = dir.filePath("unit.ini");
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text.toUtf8());
    return path;
}

// Frames streamed: for each Go, the ADC data length (sent in units of 64 frames) times the ADC
// sweep count last sent before it. Every capture of the program reads all the sweeps it asks
// for before its Stop, so these are the frames it waited for.
long long StreamedFrames(const SimAccess& sim)
{
    long long frames = 0;
    int length = 0, sweeps = 0;
    for (const std::vector<uint8_t>& p : sim.Packets()) {
        if (p.empty()) continue;
        if (p[0] == 26 && p.size() >= 2) length = p[1] * 64;
        else if (p[0] == 27 && p.size() >= 2) sweeps = p[1];
        else if (p[0] == 20) frames += (long long)length * sweeps;
    }
    return frames;
}

double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

Run RunOnce(const Options& o)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("USBKestrumTest");
    if (!QFile::copy(KESTRUM_APP_EXE, exe)) {
        std::fprintf(stderr, "cannot copy %s\n", KESTRUM_APP_EXE);
        std::exit(2);
    }
    SetExecutablePath(exe);
    SetCommandLine({});
    Run run;
    const QString unit = PrepareUnit(o, dir, run.paced);
    qputenv("USBKESTRUM_SIM", unit.toLocal8Bit());

    ScriptedDialogs script;
    long long waitedMs = 0;
    SetSleepHook([&](unsigned ms) {
        waitedMs += ms;
        if (!o.skipWaits) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });

    auto form = std::make_unique<TForm1>();
    if (!form->DevicePresent) {
        std::fprintf(stderr, "the simulated unit did not sign on: %s\n", qPrintable(form->StatusText()));
        std::exit(1);
    }
    SimAccess sim;
    if (!sim.Loaded()) {
        std::fprintf(stderr, "the driver library is not the simulated unit\n");
        std::exit(1);
    }
    sim.ClearTrace();
    waitedMs = 0;

    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    form->ui->FunctionalTestBtn->click();
    const auto t1 = std::chrono::steady_clock::now();
    run.cpuSeconds = CpuSeconds() - cpu0;
    run.wallSeconds = std::chrono::duration<double>(t1 - t0).count();
    run.waitSeconds = waitedMs / 1000.0;
    run.frames = StreamedFrames(sim);

    for (const QString& line : form->MemoLines()) {
        if (line.startsWith("Pass") || line.startsWith("Fail")) ++run.results;
        if (line.startsWith("Fail")) run.failures << line;
    }
    form->close();
    form.reset();
    SetSleepHook({});
    SetExecutablePath({});
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("USBKESTRUM_D2XX").isEmpty()) qputenv("USBKESTRUM_D2XX", KESTRUM_SIM_LIBRARY);
    QApplication app(argc, argv);
    QApplication::setApplicationName("USB Kestrum Test Program");
    const Options o = Parse(app.arguments());

    std::vector<double> times;
    bool allPassed = true;
    for (int i = 1; i <= o.runs; ++i) {
        const Run r = RunOnce(o);
        const double stream = r.frames / FrameRate;
        const double bound = r.waitSeconds + stream;
        std::printf("run %d: %d results, %s; wall %.3f s, cpu %.3f s; waits %.3f s, %lld frames streamed "
                    "(%.3f s at 25 kHz)",
                    i, r.results, r.failures.isEmpty() ? "all Pass" : "FAILED", r.wallSeconds, r.cpuSeconds,
                    r.waitSeconds, r.frames, stream);
        if (!o.skipWaits && r.paced)
            std::printf("; physical bound %.3f s, ratio %.4f", bound, r.wallSeconds / bound);
        std::printf("\n");
        for (const QString& f : r.failures) std::printf("  %s\n", qPrintable(f));
        allPassed = allPassed && r.failures.isEmpty() && r.results > 0;
        times.push_back(o.skipWaits ? r.wallSeconds : r.wallSeconds / bound);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    if (o.skipWaits) std::printf("median own time per run: %.3f s over %d run(s)\n", median, o.runs);
    else std::printf("median ratio to the physical bound: %.4f over %d run(s)\n", median, o.runs);
    std::fflush(stdout);
    return allPassed ? 0 : 1;
}
