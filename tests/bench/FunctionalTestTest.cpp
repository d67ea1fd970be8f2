// The functional test's frame through the real window against the simulated unit: the header,
// the framing of the steps, the log record, the results row, the probe check, cancelling, the
// loop and the amplifier-2 decision.
#include "BenchFixture.h"
#include "Exceptions.h"
#include "Formatting.h"
#include "PcbRecord.h"
#include "SimAccess.h"
#include "Sleep.h"
#include "TestSupport.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <array>

namespace {

const QDateTime Moment(QDate(2026, 3, 4), QTime(5, 6, 7));
const QString Separator(27, '-');
const QString ProbeMessage = "The OAE probe is plugged in, please remove before performing the functional test.";

// The steps as the memo names them, in order; the per-amplifier ones from index 3.
const QStringList StepTitles = {"ADC noise floor",
                                "Amplifier1 noise floor",
                                "Amplifier2 noise floor",
                                "Harmonic distortion measurement",
                                "Intermodulation distortion",
                                "Attenuator test",
                                "Amplifier gains",
                                "Frequency test"};

// Lines as one text, so that a failed comparison reads.
std::string Text(const QStringList& lines) { return lines.join('\n').toStdString(); }

QStringList ExpectedTitles(bool amp2)
{
    QStringList titles;
    for (int i = 0; i < StepTitles.size(); ++i) {
        titles << StepTitles[i];
        if (i >= 3 && amp2) titles << StepTitles[i] + " - Amplifier 2";
    }
    return titles;
}

class FunctionalTestTest : public BenchTest {
protected:
    void SetUp() override
    {
        BenchTest::SetUp();
        SetClockHook([] { return Moment; });
    }

    // The nominal unit's description with some lines replaced ("Key=" prefix -> whole line).
    QString UnitWith(const QStringList& lines, const QString& base = "nominal.ini")
    {
        QString text = ReadFileText(UnitFile(base));
        QStringList out;
        for (const QString& l : text.split('\n')) {
            QString line = l;
            for (const QString& r : lines)
                if (line.startsWith(r.left(r.indexOf('=') + 1))) line = r;
            out << line;
        }
        return WriteUnit(dir, out.join('\n'));
    }

    QStringList Memo() const { return form->MemoLines(); }
    // What the dump tree holds, one entry a file ("IMD/.raw 204800"), each named by Moment.
    QStringList DumpTree() const
    {
        QStringList files;
        for (const QString& sub : DumpSubFolders) {
            for (const QFileInfo& fi : QDir(AppPath("FailDump/" + sub)).entryInfoList(QDir::Files, QDir::Name)) {
                EXPECT_EQ(fi.completeBaseName(), DumpFileStamp(Moment));
                files << sub + "/." + fi.suffix() + " " + QString::number(fi.size());
            }
        }
        return files;
    }
    QStringList ResultRows() const
    {
        QStringList rows = Results().split("\r\n");
        rows.removeFirst();  // the header
        if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
        return rows;
    }
    // The memo lines that name a step.
    QStringList Titles() const
    {
        QStringList titles;
        for (const QString& line : Memo())
            for (const QString& t : StepTitles)
                if (line == t || line == t + " - Amplifier 2") titles << line;
        return titles;
    }
    bool AnyStepFailed() const
    {
        for (const QString& line : Memo())
            if (line.startsWith("Fail")) return true;
        return false;
    }
    // Clicks Cancel, as the user would, once the memo's newest line is `trigger`; the click
    // is seen the next time the run lets window messages through.
    void CancelWhenMemoShows(const QString& trigger)
    {
        QObject::connect(form->ui->Memo1, &QPlainTextEdit::textChanged, form.get(), [this, trigger] {
            const QStringList lines = form->MemoLines();
            if (cancelPosted || lines.isEmpty() || lines.last() != trigger) return;
            cancelPosted = true;
            QTimer::singleShot(0, form->ui->CancelBtn, &QAbstractButton::click);
        });
    }
    bool cancelPosted = false;
};

TEST_F(FunctionalTestTest, RunWritesItsHeaderStepsLogRecordAndResultsRow)
{
    // A programmed main-board chip, and a user name with quotes in it.
    TPcbIDData rec;
    rec.ManufactureDate = 46000.0;  // 9 December 2025
    rec.TEFlags = 1;
    rec.DPFlags = 2;
    rec.AmpSerialNum = "AMP-7";
    rec.PcbSerialNum = "PCB-9";
    rec.AssemblersInitials = "AB";
    rec.TestersInitials = "CD";
    rec.PcbIssueNum = 5;
    rec.TEUsageCount = -3;
    rec.DPUsageCount = 12;
    rec.OSVersion = 51;
    rec.OSType = 1;
    rec.EepromID = "E1";
    rec.KS3SerialNum = "KS3-1";
    QByteArray image(PcbImageBytes, char(0xFF));
    rec.Encode(reinterpret_cast<uint8_t*>(image.data()));
    WriteAppFile("pcb.bin", image);
    UnitWith({"PcbImage=" + AppPath("pcb.bin")});
    dialogsScript.InputAnswers.push_back("Jo \"JJ\" Smith");

    TForm1& f = Start(dir.filePath("unit.ini"));
    const QStringList startLog = LogLines();
    Click("FunctionalTestBtn");

    const QStringList memo = Memo();
    const QString date = DateToStr(Moment);
    ASSERT_GE(memo.size(), 12);
    EXPECT_EQ(Text(memo.mid(0, 8)),
              Text({"Functional Test  @ " + DateTimeToStr(Moment), "User = Jo \"JJ\" Smith", "",
                           "ROM ID = 0123456789AB,   EEPROM ID = E1   ManufactureDate = " + DateToStr(QDateTime(QDate(2025, 12, 9), QTime())),
                           "TE = Enabled,   DP = Disabled,   VC=yes,   AmpSerialNum = AMP-7,   PcbSerialNum = PCB-9",
                           "AssemblersInitials = AB,   TestersInitials = CD,   PcbIssueNum = 5,   KS3/Ser. no. = KS3-1",
                           "TEUsageCount = -3,    DPUsageCount = 12,   OSType = WinNT,   OSVersion = " + FormatFloat("0.0", 5.1),
                           Separator}));

    // Every step: its title, its verdict line, then the separator (after step 3 the
    // amplifier-2 line comes first).
    ASSERT_NE(f.Amp2, Amp2Fitting::Unknown);
    const bool amp2 = f.Amp2 == Amp2Fitting::Fitted;
    EXPECT_EQ(Text(Titles()), Text(ExpectedTitles(amp2)));
    for (int i = 8; i < memo.size(); ++i) {
        if (!StepTitles.contains(QString(memo[i]).remove(" - Amplifier 2"))) continue;
        ASSERT_LT(i + 2, memo.size());
        EXPECT_TRUE(memo[i + 1].startsWith("Pass") || memo[i + 1].startsWith("Fail")) << memo[i + 1].toStdString();
        if (memo[i] == "Amplifier2 noise floor") {
            EXPECT_EQ(memo[i + 2], amp2 ? "Amplifier 2 present." : "Amplifier 2 absent.");
            EXPECT_EQ(memo[i + 3], Separator);
        } else {
            EXPECT_EQ(memo[i + 2], Separator);
        }
    }
    const bool failed = AnyStepFailed();
    EXPECT_EQ(Text(memo.mid(memo.size() - 3)),
              Text({"Functional test complete!", QString("Total of %1 tests failed.").arg(failed ? 1 : 0), ""}));
    EXPECT_EQ(f.FuncTestCount, 2);
    EXPECT_EQ(f.FuncTestFailCount, failed ? 1 : 0);
    EXPECT_EQ(f.ui->Label1->text(), amp2 ? "Vexa20 system" : "Vexa10 system");

    // The log record: a dated line, then the memo as it stood before the closing lines.
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), startLog.size() + 1 + memo.size() - 3);
    EXPECT_EQ(Text(log.mid(0, startLog.size())), Text(startLog));
    EXPECT_EQ(log[startLog.size()], "Functional Test  @ " + DateTimeToStr(Moment));
    EXPECT_EQ(Text(log.mid(startLog.size() + 1)), Text(memo.mid(0, memo.size() - 3)));

    // One results row of 17 fields; the name's quotes are doubled.
    const QStringList rows = ResultRows();
    ASSERT_EQ(rows.size(), 1);
    const QStringList fields = rows[0].split(',');
    ASSERT_EQ(fields.size(), 17) << rows[0].toStdString();
    EXPECT_EQ(Text(fields.mid(0, 4)), Text({date, TimeToStr(Moment), "\"Jo \"\"JJ\"\" Smith\"", "\"ID0123456789AB\""}));
    for (int i = 4; i < 17; ++i) {
        if (i == 10 && !amp2) {
            EXPECT_EQ(fields[i], "No Amp2");
            continue;
        }
        bool number = false;
        fields[i].toDouble(&number);  // '.' whatever the locale
        EXPECT_TRUE(number) << i << ": " << fields[i].toStdString();
    }
    // Each measured field is the value its step's result line shows, column by column:
    // amplifier 1's values, and amplifier 2's inter-modulation.
    QStringList shown;
    const QRegularExpression value("= *(-?[0-9]+(?:\\.[0-9]+)?)");
    for (int i = 8; i + 1 < memo.size(); ++i) {
        if (!StepTitles.contains(memo[i]) && memo[i] != "Intermodulation distortion - Amplifier 2") continue;
        for (const auto& m : value.globalMatch(memo[i + 1])) shown << m.captured(1);
        if (memo[i] == "Intermodulation distortion" && !amp2) shown << "No Amp2";
    }
    EXPECT_EQ(Text(fields.mid(4)), Text(shown));
    EXPECT_TRUE(PcbRecord.EepromID == "E1");

    // The window is usable again and Cancel is gone.
    EXPECT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
    EXPECT_FALSE(f.ui->CancelBtn->isEnabled());
    EXPECT_FALSE(f.ui->CancelBtn->isVisibleTo(&f));
    EXPECT_FALSE(f.FuncTestLoopTimer->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FunctionalTestTest, BlankChipPrintsZerosAndDayZero)
{
    Start("nominal.ini");  // blank main-board memory
    Click("FunctionalTestBtn");
    const QStringList memo = Memo();
    ASSERT_GE(memo.size(), 7);
    EXPECT_EQ(memo[3], "ROM ID = 0123456789AB,   EEPROM ID =    ManufactureDate = " +
                           DateToStr(QDateTime(QDate(1899, 12, 30), QTime())));
    EXPECT_EQ(memo[4], "TE = Disabled,   DP = Disabled,   VC=no,   AmpSerialNum = ,   PcbSerialNum = ");
    EXPECT_EQ(memo[6], "TEUsageCount = 0,    DPUsageCount = 0,   OSType = Win9x,   OSVersion = " + FormatFloat("0.0", 0));
}

TEST_F(FunctionalTestTest, MemoScrollsSidewaysToTheEndOfItsLongestLine)
{
    TForm1& f = Start("nominal.ini");
    f.show();
    Click("FunctionalTestBtn");
    QApplication::processEvents();
    // The header lines are wider than the memo: a horizontal scroll bar reaches their ends.
    const QPlainTextEdit* memo = f.ui->Memo1;
    const QScrollBar* bar = memo->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    const int widest = memo->fontMetrics().horizontalAdvance(Memo()[4]);
    EXPECT_GT(widest, memo->viewport()->width());
    EXPECT_GE(bar->maximum() + memo->viewport()->width(), widest);
}

TEST_F(FunctionalTestTest, ProbeCheck)
{
    const struct {
        QString probe;
        bool runs;
    } cases[] = {{"NoChip", true}, {"CRCerr", true}, {"000000000000", true}, {"00A1B2C3D4E5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe.toStdString());
        UnitWith({"Probe1=" + c.probe});
        dialogsScript.Log.clear();
        Start(dir.filePath("unit.ini"));
        const QString log = Log();
        Click("FunctionalTestBtn");
        if (c.runs) {
            EXPECT_FALSE(dialogsScript.Messages().contains(ProbeMessage));
            EXPECT_EQ(ResultRows().size(), 1);
        } else {
            EXPECT_EQ(dialogsScript.Messages(), QStringList{ProbeMessage});
            EXPECT_TRUE(Memo().isEmpty());
            EXPECT_EQ(Log(), log);
            EXPECT_TRUE(ResultRows().isEmpty());
            EXPECT_TRUE(form->ui->FunctionalTestBtn->isEnabled());
            EXPECT_FALSE(form->ui->CancelBtn->isVisibleTo(form.get()));
        }
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}

TEST_F(FunctionalTestTest, NoAnswerFromTheProbeChipStopsTheRun)
{
    // No answer is no probe ID: the run does not start, and is not refused as a probe plugged
    // in; the status line says why (the receive buffer still holds the firmware reply and the
    // main-board record).
    const struct { QString unit; QStringList boxes; QString status; } cases[] = {
        {UnitWith({"NoReply=GetProbeID"}), {"Incorrect number of bytes returned."}, "Incorrect number of bytes returned."},
        {UnitFile("absent.ini"), {}, "USB Device not detected!"},  // a link that is not open answers nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.toStdString());
        TForm1& f = Start(c.unit);
        f.USB->ReadPcbIDData(0, 32, std::array<uint8_t, 32>().data());
        dialogsScript.Log.clear();
        f.FunctionalTestBtnClick();
        EXPECT_EQ(dialogsScript.Messages(), c.boxes);
        EXPECT_EQ(f.StatusText(), c.status);
        EXPECT_TRUE(Memo().isEmpty());
        EXPECT_TRUE(ResultRows().isEmpty());
        Close();
    }
}

TEST_F(FunctionalTestTest, NoAnswerFromTheMainBoardChipGivesNoRomId)
{
    Start(UnitWith({"NoReply=GetPcbID"}));
    Click("FunctionalTestBtn");
    ASSERT_GE(Memo().size(), 4);
    EXPECT_TRUE(Memo()[3].startsWith("ROM ID = ,   EEPROM ID = ")) << Memo()[3].toStdString();
    ASSERT_EQ(ResultRows().size(), 1);
    EXPECT_EQ(ResultRows()[0].split(',').value(3), "\"ID\"");
}

TEST_F(FunctionalTestTest, ClosingDuringARunSaysThatCancelEndsIt)
{
    TForm1& f = Start("nominal.ini");
    f.show();
    bool posted = false, stayed = false;
    QString status;
    QObject::connect(f.ui->Memo1, &QPlainTextEdit::textChanged, &f, [&] {
        if (posted || f.MemoLines().value(f.MemoLines().size() - 1) != "ADC noise floor") return;
        posted = true;
        QTimer::singleShot(0, &f, [&] {
            f.close();
            stayed = f.isVisible();
            status = f.StatusText();
        });
    });
    Click("FunctionalTestBtn");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(status, "A test is running: press Cancel to end it, then close.");
    EXPECT_EQ(ResultRows().size(), 1);  // the run went on to its end
}

TEST_F(FunctionalTestTest, DeviceErrorsDuringARunFailIt)
{
    // A unit that never acknowledges Stop (or answers 171) gives readings that pass every step.
    for (const QString unit : {"noack.ini", "badack.ini", "nominal.ini"}) {
        SCOPED_TRACE(unit.toStdString());
        const bool faulty = unit != "nominal.ini";
        TForm1& f = Start(unit);
        const int boxesBefore = int(dialogsScript.Messages().size());
        Click("FunctionalTestBtn");
        const int boxes = int(dialogsScript.Messages().size()) - boxesBefore;
        EXPECT_EQ(boxes > 0, faulty);
        const QString line = "Device errors during the test: " + QString::number(boxes);
        EXPECT_EQ(Memo().contains(line), faulty) << Text(Memo());
        EXPECT_EQ(LogLines().contains(line), faulty);  // in the run's log record
        EXPECT_EQ(f.FuncTestFailCount, faulty ? 1 : 0);
        ASSERT_EQ(ResultRows().size(), 1);
        EXPECT_EQ(ResultRows()[0].split(',').size(), 17);
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
        dialogsScript.Log.clear();
    }
}

// A unit that acknowledges every Go with a wrong byte still streams the sweeps after it: each Go
// costs its box and nothing else. Every step reads what the nominal unit's run reads, and the
// run completes and fails for its device errors.
TEST_F(FunctionalTestTest, AWrongAcknowledgementOfGoCostsItsBoxAndNoSweep)
{
    Start("nominal.ini");
    Click("FunctionalTestBtn");
    const QStringList nominal = Memo();
    ASSERT_GE(nominal.size(), 3);
    ASSERT_EQ(nominal[nominal.size() - 2], "Total of 0 tests failed.");
    Close();

    TForm1& f = Start("badack-go.ini");
    SimAccess sim;
    sim.ClearTrace();
    dialogsScript.Log.clear();
    Click("FunctionalTestBtn");
    const auto packets = sim.Packets();
    const int gos = int(std::count(packets.begin(), packets.end(), std::vector<uint8_t>{20}));
    ASSERT_GT(gos, 0);
    const QStringList boxes = dialogsScript.Messages();
    EXPECT_EQ(boxes.size(), gos);
    EXPECT_EQ(boxes.count("Incorrect ACK data returned. (Go)"), gos);
    // The nominal run's memo, with the device errors before the closing lines.
    QStringList expected = nominal;
    expected.insert(expected.size() - 3, "Device errors during the test: " + QString::number(gos));
    expected[expected.size() - 2] = "Total of 1 tests failed.";
    EXPECT_EQ(Text(Memo()), Text(expected));
    EXPECT_EQ(f.FuncTestFailCount, 1);
}

// A unit from which no usable block comes: every block drops out, every block is one byte out of
// step (the acknowledgement read of an unacknowledged Go takes the stream's first byte), or every
// read is short. Every step says that it had none, after the figures of the empty average, in
// the memo and the log record; the results row keeps its columns but records none of those
// figures. Whether amplifier 2 is fitted is not found in what is not a measurement: nothing says
// present or absent, the system label names no system (neither its start-up text nor an
// earlier run's finding), and amplifier 2's steps run as for a
// fitted amplifier, whether the unit has one or not.
TEST_F(FunctionalTestTest, NoUsableBlockRecordsNoFigureAndDecidesNothingOfAmplifier2)
{
    const QStringList cases[] = {
        {"DropOuts=1"}, {"NoAck=Go"}, {"ShortReads=1"}, {"NoAck=Go", "Amp2=0"},
    };
    for (const QStringList& faults : cases) {
        SCOPED_TRACE(faults.join(' ').toStdString());
        TForm1& f = Start(UnitWith(faults));
        const int logBefore = int(LogLines().size());
        Click("FunctionalTestBtn");

        const QStringList memo = Memo();
        EXPECT_FALSE(memo.contains("Amplifier 2 absent.")) << Text(memo);
        EXPECT_FALSE(memo.contains("Amplifier 2 present.")) << Text(memo);
        EXPECT_EQ(Text(Titles()), Text(ExpectedTitles(true)));
        EXPECT_EQ(f.ui->Label1->text(), "");  // it said "Vexa10 system" from start-up
        int verdicts = 0;
        for (const QString& line : memo) {
            if (!line.startsWith("Pass") && !line.startsWith("Fail")) continue;
            ++verdicts;
            EXPECT_TRUE(line.startsWith("Fail")) << line.toStdString();
            EXPECT_TRUE(line.endsWith(" (no good sweep)") || line.endsWith(" (no good burst)")) << line.toStdString();
        }
        EXPECT_EQ(verdicts, 13);  // the three noise floors and the five steps of each amplifier
        // The log record is the memo as it stood before the closing lines.
        const QStringList log = LogLines();
        ASSERT_GE(memo.size(), 3);
        EXPECT_EQ(Text(log.mid(logBefore + 1)), Text(memo.mid(0, memo.size() - 3)));

        ASSERT_EQ(ResultRows().size(), 1);
        const QStringList fields = ResultRows()[0].split(',');
        ASSERT_EQ(fields.size(), 17) << ResultRows()[0].toStdString();
        EXPECT_EQ(Text(fields.mid(4)), Text(QStringList(13, QString()))) << ResultRows()[0].toStdString();
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}

// The nominal unit's row records every figure, as its steps measured them.
TEST_F(FunctionalTestTest, NominalRowRecordsEveryFigure)
{
    Start("nominal.ini");
    Click("FunctionalTestBtn");
    ASSERT_EQ(ResultRows().size(), 1);
    EXPECT_EQ(ResultRows()[0].section(',', 4),
              "-108.3,-79.8,-79.8,-101.3,-106.6,-115.1,-109.0,1.002,1.000,0.00,0.30,451,6673");
}

TEST_F(FunctionalTestTest, CancelEndsTheRunAtTheNextCancelPoint)
{
    const struct {
        QString clickedDuring;  // the memo line on show when Cancel is clicked
        QString lastTitle;      // the last step that ran
        int fields;             // of the results row
    } cases[] = {
        {Separator, "", 4},  // during the start of the run: no step runs
        {"ADC noise floor", "ADC noise floor", 5},
        {"Amplifier1 noise floor", "Amplifier1 noise floor", 6},
        {"Amplifier2 noise floor", "Amplifier2 noise floor", 7},
        // A per-amplifier step finishes both amplifiers first.
        {"Harmonic distortion measurement", "Harmonic distortion measurement - Amplifier 2", 9},
        {"Intermodulation distortion", "Intermodulation distortion - Amplifier 2", 11},
        {"Attenuator test", "Attenuator test - Amplifier 2", 13},
        {"Amplifier gains", "Amplifier gains - Amplifier 2", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clickedDuring.toStdString());
        TForm1& f = Start("nominal.ini");
        f.ui->FuncTestRepeatBtn->setChecked(true);
        cancelPosted = false;
        CancelWhenMemoShows(c.clickedDuring);
        Click("FunctionalTestBtn");

        const QStringList titles = Titles();
        EXPECT_EQ(titles.isEmpty() ? QString() : titles.last(), c.lastTitle);
        const QStringList memo = Memo();
        EXPECT_EQ(Text(memo.mid(memo.size() - 2)), Text({"Functional test complete!", ""}));  // no total
        EXPECT_EQ(f.FuncTestCount, 1);
        EXPECT_EQ(f.FuncTestFailCount, 0);
        EXPECT_FALSE(f.FuncTestLoopTimer->isActive());
        EXPECT_TRUE(LogLines().contains("Functional Test  @ " + DateTimeToStr(Moment)));
        EXPECT_EQ(LogLines().last(), memo[memo.size() - 3]);
        ASSERT_EQ(ResultRows().size(), 1);
        EXPECT_EQ(ResultRows()[0].split(',').size(), c.fields) << ResultRows()[0].toStdString();
        EXPECT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
        EXPECT_FALSE(f.ui->CancelBtn->isVisibleTo(&f));
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}

TEST_F(FunctionalTestTest, LoopRunsWhileTheButtonIsDown)
{
    TForm1& f = Start("nominal.ini");
    Click("FuncTestRepeatBtn");
    Click("FunctionalTestBtn");
    ASSERT_TRUE(f.FuncTestLoopTimer->isActive());
    EXPECT_EQ(f.FuncTestLoopTimer->interval(), 2000);
    const QStringList firstRun = Memo();

    // A tick while another test runs starts nothing; the timer stays armed.
    {
        TestGuard otherTest(f);
        f.FuncTestLoopTimerTimer();
    }
    EXPECT_EQ(Text(Memo()), Text(firstRun));
    EXPECT_TRUE(f.FuncTestLoopTimer->isActive());

    f.FuncTestLoopTimerTimer();
    QStringList memo = Memo();
    EXPECT_EQ(Text(memo.mid(0, firstRun.size())), Text(firstRun));  // the loop keeps the memo
    EXPECT_EQ(memo[firstRun.size()], "Functional test number: 2");
    EXPECT_EQ(ResultRows().size(), 2);
    // The second log record repeats every memo line since the loop began.
    const QStringList log = LogLines();
    EXPECT_EQ(Text(log.mid(log.size() - (memo.size() - 3))), Text(memo.mid(0, memo.size() - 3)));
    EXPECT_TRUE(f.FuncTestLoopTimer->isActive());

    // Released while armed: one more run, then the loop ends.
    Click("FuncTestRepeatBtn");
    EXPECT_TRUE(f.FuncTestLoopTimer->isActive());
    f.FuncTestLoopTimerTimer();
    EXPECT_FALSE(f.FuncTestLoopTimer->isActive());
    EXPECT_EQ(f.FuncTestCount, 4);
    memo = Memo();
    EXPECT_TRUE(memo.contains("Functional test number: 3"));
    EXPECT_EQ(memo[memo.size() - 2], QString("Total of %1 tests failed.").arg(f.FuncTestFailCount));
    EXPECT_EQ(ResultRows().size(), 3);

    // The button starts a new loop: counters back and the memo cleared.
    Click("FunctionalTestBtn");
    EXPECT_EQ(Memo()[0], "Functional Test  @ " + DateTimeToStr(Moment));
    EXPECT_EQ(f.FuncTestCount, 2);
}

TEST_F(FunctionalTestTest, Amplifier2DecidesTheSystemAndTheSecondRunOfSteps4To8)
{
    for (bool fitted : {false, true}) {
        SCOPED_TRACE(fitted);
        TForm1& f = Start(fitted ? "nominal.ini" : "nominal-noamp2.ini");
        Click("FunctionalTestBtn");
        EXPECT_EQ(f.Amp2, fitted ? Amp2Fitting::Fitted : Amp2Fitting::Absent);
        EXPECT_EQ(f.ui->Label1->text(), fitted ? "Vexa20 system" : "Vexa10 system");
        const QStringList memo = Memo();
        EXPECT_TRUE(memo.contains(fitted ? "Amplifier 2 present." : "Amplifier 2 absent."));
        EXPECT_EQ(Text(Titles()), Text(ExpectedTitles(fitted)));
        ASSERT_EQ(ResultRows().size(), 1);
        const QStringList fields = ResultRows()[0].split(',');
        ASSERT_EQ(fields.size(), 17);
        if (fitted) {
            EXPECT_NE(fields[10], "No Amp2");
        } else {
            EXPECT_EQ(fields[10], "No Amp2");
        }
        Close();
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}

TEST_F(FunctionalTestTest, AFileThatCannotBeWrittenEndsTheRunAndTheLoopButNotTheOtherFilesRecord)
{
    // The log record and the results row are each tried; what was not recorded ends the run.
    const struct { QString unwritable, notRecorded; } cases[] = {
        {"USBKestrumTest.csv", "The results row was not written: Cannot write file"},
        {"USBKestrumTest.Log", "The log record was not written: Cannot write file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unwritable.toStdString());
        TForm1& f = Start();
        const QString log = Log(), results = Results();
        ASSERT_TRUE(QFile::remove(AppPath(c.unwritable)));
        ASSERT_TRUE(QDir(appDir).mkdir(c.unwritable));  // a folder in its place
        Click("FuncTestRepeatBtn");
        try {
            f.FunctionalTestBtnClick();
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().startsWith(c.notRecorded)) << e.what();
            EXPECT_FALSE(e.Message().contains('\n')) << e.what();  // the other file took its record
        }
        if (c.unwritable.endsWith(".csv")) {
            EXPECT_TRUE(Log().startsWith(log + "Functional Test  @ "));
        } else {
            ASSERT_EQ(ResultRows().size(), 1);
            EXPECT_EQ(ResultRows()[0].split(',').size(), 17);
        }
        EXPECT_FALSE(f.FuncTestLoopTimer->isActive());
        EXPECT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
        EXPECT_FALSE(f.ui->CancelBtn->isVisibleTo(&f));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(f.TestRunning());
        Close();
        QDir(appDir).rmdir(c.unwritable);
        QFile::remove(AppPath("USBKestrumTest.csv"));
    }
}

TEST_F(FunctionalTestTest, ARecordThatDoesNotFitTheDiskIsNotWrittenAtAllAndTheNextRunsIsWhole)
{
    SmallDisk disk(AppPath("disk"), 128);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    MoveProgramFolder(AppPath("disk"));
    TForm1& f = Start();
    // The results file's last block has 60 bytes free (a row is longer); the log's has none.
    const auto padTo = [&](const QString& name, qint64 size, const QByteArray& line) {
        QFile file(AppPath(name));
        ASSERT_TRUE(file.open(QIODevice::Append));
        const qint64 pad = size - file.size() - 2;
        ASSERT_GT(pad, 0);
        ASSERT_EQ(file.write(QByteArray(pad, line[0]) + "\r\n"), pad + 2);
    };
    padTo("USBKestrumTest.csv", 4096 - 60, "x");
    padTo("USBKestrumTest.Log", 4096, "-");
    const QByteArray log = ReadFileBytes(AppPath("USBKestrumTest.Log"));
    const QByteArray results = ReadFileBytes(AppPath("USBKestrumTest.csv"));
    disk.Fill();

    try {
        f.FunctionalTestBtnClick();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        const QStringList lines = e.Message().split('\n');
        ASSERT_EQ(lines.size(), 2) << e.what();
        // Each with the system's reason: the row's write is cut short by the disk, the log's refused.
        EXPECT_EQ(lines[0], "The log record was not written: Cannot write file \"" + AppPath("USBKestrumTest.Log") +
                                "\". No space left on device");
        EXPECT_EQ(lines[1], "The results row was not written: Cannot write file \"" + AppPath("USBKestrumTest.csv") +
                                "\". No space left on device");
    }
    EXPECT_EQ(ReadFileBytes(AppPath("USBKestrumTest.Log")), log);
    EXPECT_EQ(ReadFileBytes(AppPath("USBKestrumTest.csv")), results);
    EXPECT_FALSE(Memo().contains("Functional test complete!"));

    // Once there is room, the next run's row stands on a line of its own.
    disk.Free();
    f.FunctionalTestBtnClick();
    const QByteArray now = ReadFileBytes(AppPath("USBKestrumTest.csv"));
    ASSERT_TRUE(now.startsWith(results));
    const QByteArray row = now.mid(results.size());
    EXPECT_TRUE(row.endsWith("\r\n"));
    EXPECT_EQ(row.count("\r\n"), 1);
    EXPECT_EQ(row.split(',').size(), 17);
    EXPECT_TRUE(ReadFileBytes(AppPath("USBKestrumTest.Log")).startsWith(log + "Functional Test  @ "));
}

TEST_F(FunctionalTestTest, ARawFileThatCannotBeWrittenIsReportedAndTheRunGoesOn)
{
    Start("fault-no-pad.ini", {"-", "Dump"});  // step 5 fails: a 512-byte dump and a 204800-byte raw file
    {
        FileSizeLimit full(100000);  // a disk that takes no file above 100000 bytes
        Click("FunctionalTestBtn");
    }

    const QString raw = AppPath("FailDump/IMD/" + DumpFileStamp(Moment) + ".raw");
    const QString line = "Dump not written: Cannot write file \"" + raw + "\".";
    const QStringList memo = Memo();
    const auto reported = std::find_if(memo.begin(), memo.end(), [&](const QString& l) { return l.startsWith(line); });
    ASSERT_NE(reported, memo.end()) << Text(memo);
    EXPECT_TRUE(LogLines().contains(*reported));
    EXPECT_TRUE(memo.contains("Functional test complete!"));
    ASSERT_EQ(ResultRows().size(), 1);
    EXPECT_EQ(ResultRows()[0].split(',').size(), 17);
    EXPECT_EQ(QDir(AppPath("FailDump/IMD")).entryList(QDir::Files), QStringList{DumpFileStamp(Moment) + ".dump"});
}

TEST_F(FunctionalTestTest, FailedStepsLeaveTheirDumpsInDumpMode)
{
    // One fault per unit; what the dump tree holds after the run (sub-folder/extension size).
    const struct {
        QString unit;
        QString missingFolder;
        QStringList files;
    } cases[] = {
        {"nominal.ini", "", {}},
        {"fault-adc-noise.ini", "", {}},  // step 1 writes no dump
        {"fault-amp1-noise.ini", "", {"AmpNoise/.dump 512"}},
        {"fault-amp2-noise.ini", "", {"AmpNoise/.dump 512"}},
        {"fault-second-order.ini", "", {"THD/.dump 512"}},
        {"fault-no-pad.ini", "", {"IMD/.dump 512", "IMD/.raw 204800"}},
        {"fault-atten-bit.ini", "", {"Attenuator/.dump 360", "Attenuator/.raw 1566720"}},  // 1530 sweeps
        {"fault-hi-gain.ini", "", {"Gain/.dump 512"}},  // the high gain's spectrum only
        {"fault-lo-gain.ini", "", {"Gain/.dump 512"}},  // the low gain's only
        {"fault-low-pass.ini", "", {"Frequency/.dump 512"}},
        // A missing sub-folder: nothing written, and the run goes on.
        {"fault-second-order.ini", "THD", {}},
        {"fault-no-pad.ini", "IMD", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.unit + " " + c.missingFolder).toStdString());
        Start(c.unit, {"-", "Dump"});
        if (!c.missingFolder.isEmpty()) {
            ASSERT_TRUE(QDir(AppPath("FailDump/" + c.missingFolder)).removeRecursively());
        }
        Click("FunctionalTestBtn");
        EXPECT_TRUE(Memo().contains("Functional test complete!"));
        EXPECT_EQ(Memo().contains("Total of 0 tests failed."), c.unit == "nominal.ini");
        EXPECT_EQ(Text(DumpTree()), Text(c.files));
        Close();
        QDir(AppPath("FailDump")).removeRecursively();
    }
}

// A step into which no usable block went judged no data, and dump mode leaves no file of it: on a
// unit from which no usable block comes every step fails and the dump tree stays empty. A step
// with some usable blocks leaves its files as any failed step: here an attenuator step one of
// whose settings lost its Go's blocks (the short read its last one, after a wrong
// acknowledgement), the only step that had no good sweep in one of its captures.
TEST_F(FunctionalTestTest, DumpModeLeavesNoFileOfAStepWithoutAUsableBlock)
{
    const struct {
        QStringList faults;
        QStringList files;
    } cases[] = {
        {{"DropOuts=1"}, {}},
        {{"NoAck=Go"}, {}},
        {{"ShortReads=1"}, {}},
        {{"BadAck=Go", "ShortReads=400"}, {"Attenuator/.dump 360", "Attenuator/.raw 1536000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults.join(' ').toStdString());
        Start(UnitWith(c.faults), {"-", "Dump"});
        Click("FunctionalTestBtn");
        const QStringList memo = Memo();
        EXPECT_TRUE(memo.contains("Functional test complete!"));
        // Every step without a good sweep or burst, or the attenuator step alone.
        const QStringList noted = memo.filter(QRegularExpression(" \\(no good (sweep|burst)\\)$"));
        ASSERT_EQ(noted.size(), c.files.isEmpty() ? 13 : 1) << Text(memo);
        if (!c.files.isEmpty()) {
            EXPECT_TRUE(noted[0].startsWith("Fail,  Slope = ")) << noted[0].toStdString();
        }
        for (const QString& sub : DumpSubFolders) EXPECT_TRUE(QDir(AppPath("FailDump/" + sub)).exists()) << sub.toStdString();
        EXPECT_EQ(Text(DumpTree()), Text(c.files));
        Close();
        QDir(AppPath("FailDump")).removeRecursively();
        QFile::remove(AppPath("USBKestrumTest.csv"));
        dialogsScript.Log.clear();
    }
}

}  // namespace
