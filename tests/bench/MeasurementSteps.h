#pragma once
// For the measurement tests: the commands the simulated unit received, named as the device
// object names them, and the noise, harmonic and inter-modulation steps run one after the
// other on a started window.
#include "SimAccess.h"
#include "TestSupport.h"
#include "main.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <QString>
#include <QStringList>
#include <map>
#include <string>

// The command codes of the unit, by the device object's names (the power commands by the
// command's own name, without On or Off).
inline const std::map<int, QString>& CommandNameTable()
{
    static const std::map<int, QString> names = {
        {3, "SetRelaysChan1"},     {4, "SetRelaysChan2"},      {5, "SetAmp1Power"},
        {6, "SetAmp2Power"},       {7, "WriteDacRam"},         {8, "SetDacRamPage"},
        {9, "SetAttenuator1"},     {10, "SetAttenuator2"},     {11, "SetAttenuator3"},
        {12, "SetAttenuator4"},    {13, "SetDac1Active"},      {14, "SetDac2Active"},
        {15, "SetAdcActive"},      {16, "SetDataLength"},      {17, "SetSweepNum"},
        {18, "SetDacChanEnables"}, {19, "SetAdcMUX"},          {20, "Go"},
        {21, "Stop"},              {22, "SetLowPowerMode"},    {23, "Use25KHz"},
        {26, "SetAdcDataLength"},  {27, "SetAdcSweepNum"},     {28, "SetAdcDelayCount"},
        {29, "SetAdcHPF"},         {33, "cmdSetAdcChanEnables"}, {39, "SetAdcNormalInputs"},
    };
    return names;
}

// Every packet written since the trace was last cleared, as "Name(byte)" ("Go",
// "WriteDacRam" without its data).
inline QStringList CommandNames(const SimAccess& sim)
{
    const auto& names = CommandNameTable();
    QStringList out;
    for (const auto& p : sim.Packets()) {
        if (p.empty()) continue;
        const auto it = names.find(p[0]);
        QString name = it != names.end() ? it->second : "code" + QString::number(p[0]);
        if (p.size() == 2) name += '(' + QString::number(p[1]) + ')';
        out << name;
    }
    return out;
}

// The commands up to and including the first Go (the set-up of a capture).
inline QStringList SetupBeforeGo(const SimAccess& sim)
{
    QStringList all = CommandNames(sim);
    const qsizetype go = all.indexOf("Go");
    return go < 0 ? all : all.mid(0, go + 1);
}

// TForm1::PowerUpAdcDac with the default HPF setting, as the unit receives it (the high-pass
// command's byte is 0 for on).
inline const QStringList PowerUpCommands = {"Use25KHz",     "SetDac1Active(1)", "SetDac2Active(1)",
                                            "SetAdcActive(1)", "SetAdcHPF(0)",  "SetAdcHPF(1)",
                                            "SetAdcMUX(0)",  "SetAdcDelayCount(20)"};

// Runs steps 1 to 5 of the functional test (steps 4 and 5 for each amplifier up to `amps`)
// and gives each step's verdict by name: "1", "2", "3", "4/1", "4/2", "5/1", "5/2".
inline std::map<std::string, bool> RunNoiseToImdSteps(TForm1& f, int amps)
{
    std::map<std::string, bool> pass;
    double a = 0, b = 0;
    pass["1"] = f.AdcNoiseFloorStep(a).pass;
    pass["2"] = f.AmpNoiseFloorStep(1, a).pass;
    pass["3"] = f.AmpNoiseFloorStep(2, a).pass;
    for (int amp = 1; amp <= amps; ++amp) pass["4/" + std::to_string(amp)] = f.HarmonicDistortionStep(amp, a, b).pass;
    for (int amp = 1; amp <= amps; ++amp) pass["5/" + std::to_string(amp)] = f.InterModulationStep(amp, a).pass;
    return pass;
}

// The names of the failed steps, in step order.
inline std::string Failed(const std::map<std::string, bool>& verdicts)
{
    std::string out;
    for (const auto& [name, ok] : verdicts)
        if (!ok) out += (out.empty() ? "" : " ") + name;
    return out;
}

// The nominal unit with one key of its description set to another value; returns the file.
inline QString NominalUnitWith(const QTemporaryDir& dir, const QString& key, const QString& value)
{
    QString text = ReadFileText(UnitFile("nominal.ini"));
    const QRegularExpression line("^" + QRegularExpression::escape(key) + "=.*$",
                                  QRegularExpression::MultilineOption);
    if (text.contains(line))
        text.replace(line, key + '=' + value);
    else
        text += "\n" + key + '=' + value + "\n";
    return WriteUnit(dir, text, "unit-" + key + ".ini");
}

// The nominal unit with keys of its description set as given ("NoAck=Go", "ShortReads=7");
// returns the file.
inline QString NominalUnitWith(const QTemporaryDir& dir, const QStringList& settings)
{
    QString text = ReadFileText(UnitFile("nominal.ini"));
    for (const QString& s : settings) {
        const QString key = s.left(s.indexOf('='));
        const QRegularExpression line("^" + QRegularExpression::escape(key) + "=.*$", QRegularExpression::MultilineOption);
        if (text.contains(line))
            text.replace(line, s);
        else
            text += "\n" + s + "\n";
    }
    return WriteUnit(dir, text, "unit-with.ini");
}

// The nominal unit with lines added at its end, where its [Faults] section stands (a key of
// another section needs that section's header before it); returns the file.
inline QString NominalUnitPlus(const QTemporaryDir& dir, const QString& lines)
{
    return WriteUnit(dir, ReadFileText(UnitFile("nominal.ini")) + "\n" + lines + "\n", "unit-plus.ini");
}
