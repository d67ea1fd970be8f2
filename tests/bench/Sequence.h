#pragma once
// The whole sequence a measurement makes the unit go through: every command the simulated
// unit received, every ADC block read and every wait of the Sleep seam, in the order they
// happened, one row each ("SetAmp1PowerOn", "wait 500", "read 1024"). Expected sequences are
// written as tables of such rows; Times() repeats a group of rows.
#include "MeasurementSteps.h"
#include "SimAccess.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

// One row per packet, read or wait. Command names are the device object's; a value in
// brackets is the one the caller passed (lengths in samples, the filter True for on).
inline QString SequenceRow(const SimAccess::Entry& e)
{
    if (e.kind == 'D') {
        const auto& b = e.bytes;
        return "read " + QString::number(b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    }
    if (e.kind != 'W' || e.bytes.empty()) return QString("link ") + e.kind;
    const auto& names = CommandNameTable();
    const int code = e.bytes[0];
    const bool hasArg = e.bytes.size() == 2;
    const int arg = hasArg ? e.bytes[1] : 0;
    switch (code) {
    case 5: return arg ? "SetAmp1PowerOn" : "SetAmp1PowerOff";
    case 6: return arg ? "SetAmp2PowerOn" : "SetAmp2PowerOff";
    case 7: return "WriteDacRam";
    case 16: case 26: return names.at(code) + '(' + QString::number(arg * 64) + ')';
    case 29: return arg == 0 ? "SetAdcHPF(True)" : "SetAdcHPF(False)";
    default: break;
    }
    const auto it = names.find(code);
    QString name = it != names.end() ? it->second : "code" + QString::number(code);
    if (hasArg) name += '(' + QString::number(arg) + ')';
    return name;
}

// Records from its construction on (the trace is cleared then): the unit's trace, and each
// wait at its place in it. `onWait`, when given, runs at each wait after it is recorded: a test
// acts there at a known point of the measurement.
class SequenceRecorder {
public:
    explicit SequenceRecorder(const SimAccess& s, std::function<void()> onWait = {}) : sim(s)
    {
        sim.ClearTrace();
        NoWaits::Observe([this, onWait = std::move(onWait)](unsigned ms) {
            waits.push_back({size_t(sim.TraceCount()), ms});
            if (onWait) onWait();
        });
    }
    ~SequenceRecorder() { NoWaits::Observe({}); }
    SequenceRecorder(const SequenceRecorder&) = delete;
    SequenceRecorder& operator=(const SequenceRecorder&) = delete;

    QStringList Rows() const
    {
        const auto trace = sim.Trace();
        QStringList rows;
        size_t w = 0;
        for (size_t i = 0; i <= trace.size(); ++i) {
            for (; w < waits.size() && waits[w].first == i; ++w) rows << "wait " + QString::number(waits[w].second);
            if (i < trace.size()) rows << SequenceRow(trace[i]);
        }
        return rows;
    }

private:
    const SimAccess& sim;
    std::vector<std::pair<size_t, unsigned>> waits;  // (trace entries before it, ms)
};

// `group` n times in a row.
inline QStringList Times(int n, const QStringList& group)
{
    QStringList out;
    for (int i = 0; i < n; ++i) out << group;
    return out;
}

// Runs of equal rows folded into "row  x N", so that a difference reads at a glance.
inline QString Folded(const QStringList& rows)
{
    QString out;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j < rows.size() && rows[j] == rows[i]) ++j;
        out += rows[i] + (j - i > 1 ? "  x" + QString::number(j - i) : QString()) + '\n';
        i = j;
    }
    return out;
}

// The converter set-up every measurement sends after powering its amplifier (the settings
// file's HPF at its default, True: the filter is switched off again after the wait).
inline const QStringList PowerUpSequence = {
    "Use25KHz", "SetDac1Active(1)", "SetDac2Active(1)", "SetAdcActive(1)", "SetAdcHPF(True)",
    "wait 1000", "SetAdcHPF(False)", "SetAdcMUX(0)", "SetAdcDelayCount(20)"};
