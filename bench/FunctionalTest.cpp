// The functional test: the frame of a run (probe check, main-board record, memo header, results
// row), the framing of its eight steps with their cancel points, the amplifier-2 decision, the
// end of a run (counters, loop timer, log record, results row) and the loop. The measurements
// themselves live one per file and are shared with their button tests.
#include "main.h"
#include "ui_main.h"

#include "Dialogs.h"
#include "Exceptions.h"
#include "Formatting.h"
#include "NoiseFloor.h"
#include "PcbRecord.h"
#include "Sleep.h"
#include "ZeltUtils.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <array>
#include <cstring>

namespace {

const QString Separator = QStringLiteral("---------------------------");  // 27 dashes

QString Quoted(QString text)
{
    // A quote inside the text is doubled, so it cannot end the field.
    return '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
}

// One run: its verdict, its results row and the framing that every step shares.
class FunctionalTestRun {
public:
    explicit FunctionalTestRun(TForm1& form) : f(form) {}

    void Execute();

private:
    void Start();
    bool CancelPoint();
    bool Steps();
    void Finish(bool completed);
    void Restore();

    void Title(const QString& title, int amp) { f.MemoAdd(amp == 2 ? title + " - Amplifier 2" : title); }
    void Judge(const StepResult& r)
    {
        if (!r.pass) passed = false;
        f.MemoAdd(QString(r.pass ? "Pass" : "Fail") + r.text);
    }
    void Field(const QString& text) { row += ',' + text; }
    // A figure of step r: an empty field when no usable block went into it, so that the row
    // keeps its columns and never holds a figure of nothing as a number.
    void Figure(const StepResult& r, const QString& text) { Field(r.measured ? text : QString()); }
    // A raw file that cannot be written is reported in the memo; the run goes on.
    void RawDump(const QString& subFolder)
    {
        if (const QString error = f.RawCaptureSave(subFolder); !error.isEmpty()) f.ReportDumpError(error);
    }

    TForm1& f;
    bool passed = true;
    QString row;
    int ampCount = 1;
    bool busyCursor = false;  // the run's cursor is on show
    int errorsBefore = 0;     // the device's error count when the run started
};

void FunctionalTestRun::Start()
{
    errorsBefore = f.USB->ErrorCount;
    f.DisableButtons();
    f.ui->CancelBtn->setVisible(true);
    f.ui->CancelBtn->setEnabled(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    busyCursor = true;

    std::array<uint8_t, PcbImageBytes> image;
    image.fill(0xFF);
    const ChipBlocks failed = ReadChipImageForListing(*f.USB, &tUSBbase::ReadPcbIDData, image.data(), PcbImageBytes);

    const QDateTime now = Now();
    f.MemoAdd("Functional Test  @ " + DateTimeToStr(now));
    f.MemoAdd("User = " + f.UserName);
    f.MemoAdd("");

    row = DateToStr(now) + ',' + TimeToStr(now) + ',' + Quoted(f.UserName);

    if (IsBlankRecord(image.data(), PcbRecordBytes)) std::memset(image.data(), 0, PcbRecordBytes);
    PcbRecord = TPcbIDData::Decode(image.data());
    for (const QString& line : PcbRunHeader(f.USB->GetPcbID(), PcbRecord, failed)) f.MemoAdd(line);

    Field(Quoted("ID" + f.USB->GetPcbID()));
    f.MemoAdd(Separator);
}

bool FunctionalTestRun::CancelPoint()
{
    f.ProcessMessages();
    return f.CancelRequested;
}

void FunctionalTestRun::Execute()
{
    try {
        Start();
        const bool completed = !CancelPoint() && Steps();
        Finish(completed);
    } catch (...) {
        // An error ends the run and the loop; the window is usable again when it is reported.
        f.FuncTestLoopTimer->stop();
        Restore();
        throw;
    }
}

// Cursor, buttons and Cancel as they are outside a run.
void FunctionalTestRun::Restore()
{
    if (busyCursor) QApplication::restoreOverrideCursor();
    busyCursor = false;
    f.EnableButtons();
    f.ui->CancelBtn->setEnabled(false);
    f.ui->CancelBtn->setVisible(false);
}

// Runs the steps; false when a cancel point found CancelRequested set.
bool FunctionalTestRun::Steps()
{
    // 1. ADC noise floor
    {
        f.MemoAdd("ADC noise floor");
        double peak = 0.0;
        const StepResult r = f.AdcNoiseFloorStep(peak);
        Judge(r);
        f.MemoAdd(Separator);
        Figure(r, FormatFloatDot("0.0", peak));
    }
    if (CancelPoint()) return false;

    // 2. Amplifier 1 noise floor
    {
        f.MemoAdd("Amplifier1 noise floor");
        double peak = 0.0;
        const StepResult r = f.AmpNoiseFloorStep(1, peak);
        Judge(r);
        f.MemoAdd(Separator);
        Figure(r, FormatFloatDot("0.0", peak));
        if (f.DumpDue(r)) f.SaveFailDump("AmpNoise", f.AdcData1.Data(), 512);
    }
    if (CancelPoint()) return false;

    // 3. Amplifier 2 noise floor, and with it whether amplifier 2 is fitted
    {
        f.MemoAdd("Amplifier2 noise floor");
        double peak = 0.0;
        const StepResult r = f.AmpNoiseFloorStep(2, peak);
        Judge(r);
        // A peak of no usable block tells nothing: no line, and amplifier 2's steps run.
        f.Amp2 = NoiseFloor::Amp2Decision(r, peak);
        if (f.Amp2 != Amp2Fitting::Unknown)
            f.MemoAdd(f.Amp2 == Amp2Fitting::Fitted ? "Amplifier 2 present." : "Amplifier 2 absent.");
        f.MemoAdd(Separator);
        Figure(r, FormatFloatDot("0.0", peak));
        if (f.DumpDue(r)) f.SaveFailDump("AmpNoise", f.AdcData1.Data(), 512);
    }
    if (CancelPoint()) return false;
    // Not known: the label names no system (its "Vexa10 system" of start-up, or an earlier
    // run's finding, would claim one).
    f.ui->Label1->setText(f.Amp2 == Amp2Fitting::Unknown ? QString()
                          : f.Amp2 == Amp2Fitting::Fitted ? "Vexa20 system"
                                                          : "Vexa10 system");
    ampCount = f.Amp2 == Amp2Fitting::Absent ? 1 : 2;

    // 4. Harmonic distortion
    for (int amp = 1; amp <= ampCount; ++amp) {
        Title("Harmonic distortion measurement", amp);
        double second = 0.0, third = 0.0;
        const StepResult r = f.HarmonicDistortionStep(amp, second, third);
        Judge(r);
        f.MemoAdd(Separator);
        if (amp == 1) {
            Figure(r, FormatFloatDot("0.0", second));
            Figure(r, FormatFloatDot("0.0", third));
        }
        if (f.DumpDue(r)) f.SaveFailDump("THD", f.AdcData1.Data(), 512);
    }
    if (CancelPoint()) return false;

    // 5. Inter-modulation: amplifier 1's value, then amplifier 2's or "No Amp2" (found absent)
    for (int amp = 1; amp <= ampCount; ++amp) {
        Title("Intermodulation distortion", amp);
        double imd = 0.0;
        const StepResult r = f.InterModulationStep(amp, imd);
        Judge(r);
        f.MemoAdd(Separator);
        Figure(r, FormatFloatDot("0.0", imd));
        if (ampCount == 1) Field("No Amp2");
        if (f.DumpDue(r)) {
            f.SaveFailDump("IMD", f.AdcData1.Data(), 512);
            RawDump("IMD");
        }
    }
    if (CancelPoint()) return false;

    // 6. Attenuator
    for (int amp = 1; amp <= ampCount; ++amp) {
        Title("Attenuator test", amp);
        double slope = 0.0, correl = 0.0;
        const StepResult r = f.AttenuatorStep(amp, slope, correl);
        Judge(r);
        f.MemoAdd(Separator);
        if (amp == 1) {
            Figure(r, FormatFloatDot("0.000", slope));
            Figure(r, FormatFloatDot("0.000", correl));
        }
        if (f.DumpDue(r)) {
            f.SaveFailDump("Attenuator", f.AttenLevels.Data(), int32_t(f.AttenLevels.ByteSize()));
            RawDump("Attenuator");
        }
    }
    if (CancelPoint()) return false;

    // 7. Gains (the step writes its own dumps)
    for (int amp = 1; amp <= ampCount; ++amp) {
        Title("Amplifier gains", amp);
        double hiGain = 0.0, loGain = 0.0;
        const StepResult r = f.GainStep(amp, hiGain, loGain);
        Judge(r);
        f.MemoAdd(Separator);
        if (amp == 1) {
            Figure(r, FormatFloatDot("0.00", hiGain));
            Figure(r, FormatFloatDot("0.00", loGain));
        }
    }
    if (CancelPoint()) return false;

    // 8. Frequency response
    for (int amp = 1; amp <= ampCount; ++amp) {
        Title("Frequency test", amp);
        int lowCut = 0, highCut = 0;
        const StepResult r = f.FrequencyStep(amp, lowCut, highCut);
        Judge(r);
        f.MemoAdd(Separator);
        if (amp == 1) {
            Figure(r, QString::number(lowCut));
            Figure(r, QString::number(highCut));
        }
        if (f.DumpDue(r)) f.SaveFailDump("Frequency", f.AdcData1.Data(), 512);
    }
    return true;
}

void FunctionalTestRun::Finish(bool completed)
{
    // A unit that failed to acknowledge or answer gave readings that cannot be trusted.
    if (const int errors = f.USB->ErrorCount - errorsBefore; errors > 0) {
        passed = false;
        f.MemoAdd("Device errors during the test: " + QString::number(errors));
    }
    if (completed) {
        ++f.FuncTestCount;
        if (!passed) ++f.FuncTestFailCount;
        if (f.ui->FuncTestRepeatBtn->isChecked()) f.FuncTestLoopTimer->start();
    }
    f.LowPower();

    // The log record and the results row are each written whole or not at all, and one that
    // cannot be written does not keep the other from its file; what was not recorded ends the
    // run as an error.
    QStringList notRecorded;
    const auto record = [&](const QString& what, const QString& file, const QStringList& lines) {
        try {
            WriteLinesToFile(file, lines, true);
        } catch (const EInOutError& e) {
            notRecorded << what + " was not written: " + e.Message();
        }
    };
    record("The log record", AppDir + LogFileName, QStringList{"Functional Test  @ " + DateTimeToStr(Now())} + f.MemoLines());
    record("The results row", AppDir + ResultsFileName, {row});
    if (!notRecorded.isEmpty()) throw EInOutError(notRecorded.join('\n'));

    Restore();

    f.MemoAdd("Functional test complete!");
    if (f.FuncTestCount > 1) f.MemoAdd("Total of " + QString::number(f.FuncTestFailCount) + " tests failed.");
    f.MemoAdd("");
}

}  // namespace

void TForm1::FunctionalTestBtnClick()
{
    // A click that waited while another test let window messages through starts nothing.
    if (TestRunning()) return;
    FuncTestCount = 1;
    FuncTestFailCount = 0;
    RunFunctionalTest();
}

void TForm1::FuncTestLoopTimerTimer()
{
    // The timer falls due inside any event loop: while a test lets window messages through, a
    // modal window is open (a study window whose worker commands the unit, a test's question,
    // a dialog, a viewer, a print dialog), or Qt runs a loop of its own (a context menu, a
    // drag of the memo's text). Such a tick starts nothing and the timer stays armed: the loop
    // goes on at the first tick that finds the bench idle.
    if (!BenchIdle()) return;
    RunFunctionalTest();
}

void TForm1::CancelBtnClick() { CancelRequested = true; }

void TForm1::RunFunctionalTest()
{
    TestGuard guard(*this);
    CancelRequested = false;
    FuncTestLoopTimer->stop();

    if (FuncTestCount == 1)
        ui->Memo1->clear();
    else
        MemoAdd("Functional test number: " + QString::number(FuncTestCount));
    SetStatusText("");
    ProcessMessages();

    // Only these answers mean that no probe is plugged in; no answer at all (already reported
    // as the device's error) starts no run either.
    const QString probe = USB->GetProbeID();
    if (probe.isEmpty()) {
        SetStatusText(USB->GetStatus());
        return;
    }
    if (probe != "CRCerr" && probe != "NoChip" && probe != "000000000000") {
        dialogs().ShowMessage("The OAE probe is plugged in, please remove before performing the functional test.");
        return;
    }

    FunctionalTestRun(*this).Execute();
}

void TForm1::MemoAdd(const QString& line) { ui->Memo1->appendPlainText(line); }

QStringList TForm1::MemoLines() const
{
    const QTextDocument* doc = ui->Memo1->document();
    QStringList lines;
    if (doc->isEmpty()) return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines << b.text();
    return lines;
}
