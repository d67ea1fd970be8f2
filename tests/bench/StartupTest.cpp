// Start-up and shutdown of the main window: device status, warnings, files, settings,
// command line, caption and dump folders.
#include "BenchFixture.h"
#include "D2XXUnit.h"
#include "Files.h"
#include "Formatting.h"
#include "IniFile.h"
#include "SimAccess.h"
#include "TestSupport.h"
#include "ui_main.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QScopeGuard>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace {
QString Unit(const QString& unitSection, const QString& chips = "Pcb=0123456789AB\nProbe1=NoChip\nProbe2=NoChip\n")
{
    return "[Unit]\n" + unitSection + "\n[Chips]\n" + chips;
}
const QString Nominal = "Present=1\nSignOn=USBPIC\nFirmware=1.004\nProductId=D4B6\nAmp2=1\nPace=0\nSeed=1";

QList<QAbstractButton*> WindowButtons(TForm1& f)
{
    QList<QAbstractButton*> out;
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>())
        if (!qobject_cast<QRadioButton*>(b) && !b->objectName().isEmpty() && b->objectName() != "qt_tabwidget_tabbar")
            if (b->parent() && !b->parent()->inherits("QTabBar")) out << b;
    return out;
}

// The bench's own access code, which settings without the access code's key accept.
const QString DefaultAccessCode = QStringLiteral("MaplewoodTerrace");

const char* ResultsHeader =
    "\"Date\",\"Time\",\"Name\",\"ID\",\"AdcNoise\",\"Amp1Noise\",\"Amp2Noise\",\"2nd Harm\",\"3rd Harm\","
    "\"IMD 2F1-F2\",\"Amp2 IMD\",\"Atten Slope\",\"Atten Correl\",\"HiGain\",\"LoGain\",\"LowCutHz\",\"HighCutHz\"";

// Start-up went on: the unit signed on, the functional test may be started, and the log was
// started anew with its first line and the user "Bob".
void ExpectStartedWithANewLogOfBob(TForm1& f, const QStringList& log, const QString& logText)
{
    EXPECT_EQ(f.StatusText(), "Device present! UsbPic  v1.004");
    EXPECT_TRUE(f.ui->FunctionalTestBtn->isEnabled());
    ASSERT_EQ(log.size(), 3) << logText.toStdString();
    EXPECT_TRUE(log[0].startsWith("USB Kestrum Test Program started @  "));
    EXPECT_EQ(log[1], "User = Bob");
}
}  // namespace

TEST_F(BenchTest, NominalUnitSignsOnAndStartsTheFiles)
{
    dialogsScript.InputAnswers.push_back("JB");
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_TRUE(f.DevicePresent);
    EXPECT_EQ(f.StatusText(), "Device present! UsbPic  v1.004");
    EXPECT_EQ(dialogsScript.Log,
              QStringList{"InputQuery: USB Kestrum Test Program Login|Please enter your name or initials|"});
    for (QAbstractButton* b : WindowButtons(f)) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(f.ui->CancelBtn->isVisibleTo(&f));
    EXPECT_FALSE(f.ui->ViewErrorDumpsBtn->isVisibleTo(&f));
    EXPECT_EQ(f.ui->PageControl1->currentWidget(), f.ui->TabSheet1);

    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].startsWith("USB Kestrum Test Program started @  ")) << log[0].toStdString();
    EXPECT_EQ(log[1], "User = JB");
    EXPECT_EQ(log[2], "");
    EXPECT_EQ(Results(), QString(ResultsHeader) + "\r\n");

    const QString issued = DateToStr(QFileInfo(AppPath("USBKestrumTest")).lastModified());
    EXPECT_EQ(f.windowTitle(), "USB Kestrum Test  v1.2.0.35  Issue date = " + issued);
    EXPECT_DOUBLE_EQ(f.SineTable[128], 32767);
    EXPECT_DOUBLE_EQ(f.SineTable[384], -32767);
    EXPECT_EQ(f.SineTable[512], 0);
    EXPECT_DOUBLE_EQ(f.HannWindow[256], 1.0);
    EXPECT_NEAR(f.HannWindow[512], 0.0, 1e-15);
}

TEST_F(BenchTest, ClosingWritesTheSettingsBack)
{
    // 8-bit text the program does not touch (here no valid UTF-8) comes back byte for byte.
    WriteAppFile("USBKestrumTest.ini", "[Other]\nKeep=yes\nName=J\xF6rg \x80\xFF\n[Settings]\nIMDAutoStopNum=250\n");
    dialogsScript.InputAnswers.push_back("Ann");
    Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_EQ(IMDAutoStopNum, 250);
    Close();
    TIniFile ini(AppPath("USBKestrumTest.ini"));
    EXPECT_EQ(ini.ReadString("Configuration", "UserName", "?"), "Ann");
    EXPECT_EQ(ini.ReadString("Debug", "DropOutCount", "?"), "0");
    EXPECT_EQ(ini.ReadString("Debug", "GoodCount", "?"), "0");
    EXPECT_EQ(ini.ReadString("Debug", "DropCountPercentage", "?"), "0.00");
    EXPECT_EQ(ini.ReadString("Settings", "IMDAutoStopNum", "?"), "250");
    EXPECT_EQ(ini.ReadString("Other", "Keep", "?"), "yes");
    EXPECT_TRUE(ReadFileBytes(AppPath("USBKestrumTest.ini")).startsWith("[Other]\nKeep=yes\nName=J\xF6rg \x80\xFF\n"));

    // The percentage rounded once: 23 of 160 is 14.375 %, a tie that goes up.
    const struct { int dropOuts, good; const char* percent; } counts[] = {{3, 97, "3.00"}, {23, 137, "14.38"}};
    for (const auto& c : counts) {
        TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
        f.DropOutCount = c.dropOuts;
        f.GoodCount = c.good;
        Close();
        EXPECT_EQ(TIniFile(AppPath("USBKestrumTest.ini")).ReadString("Debug", "DropCountPercentage", "?"), c.percent);
    }
}

TEST_F(BenchTest, ANameOutsideLatin1IsOfferedAsTypedAtTheNextStart)
{
    const QString name = QString::fromUtf8("\u0141ukasz \u738B");  // "Łukasz 王"
    dialogsScript.InputAnswers.push_back(name);
    Start(WriteUnit(dir, Unit(Nominal)));
    Close();
    dialogsScript.InputCancels = 1;
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_EQ(dialogsScript.Log.value(1), "InputQuery: USB Kestrum Test Program Login|Please enter your name or initials|" + name);
    EXPECT_EQ(f.UserName, name);
    EXPECT_EQ(LogLines().value(1), "User = " + name);
}

TEST_F(BenchTest, SettingsThatCannotBeSavedAtCloseAreToldAndTheOldFileStays)
{
    SmallDisk disk(AppPath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    MoveProgramFolder(AppPath("disk"));
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\r\nUserName=Kept\r\n[Debug]\r\nGoodCount=12\r\n");
    const QByteArray old = ReadFileBytes(AppPath("USBKestrumTest.ini"));
    dialogsScript.InputAnswers.push_back("New Name");
    Start(WriteUnit(dir, Unit(Nominal)));
    disk.Fill();
    Close();  // the window closes all the same
    EXPECT_EQ(form, nullptr);
    ASSERT_EQ(dialogsScript.Messages().size(), 1);
    EXPECT_TRUE(dialogsScript.Messages()[0].startsWith("The settings could not be saved. Cannot write file \"" +
                                                       AppPath("USBKestrumTest.ini") + "\". "))
        << dialogsScript.Messages()[0].toStdString();
    EXPECT_EQ(ReadFileBytes(AppPath("USBKestrumTest.ini")), old);

    // The next start has the stored name and counters still.
    disk.Free();
    dialogsScript.InputCancels = 1;
    EXPECT_EQ(Start(WriteUnit(dir, Unit(Nominal))).UserName, "Kept");
}

TEST_F(BenchTest, ClosingPutsTheUnitIntoLowPowerThenClosesTheLink)
{
    SimAccess sim;
    const struct { QString unit; std::string trace; } cases[] = {
        {UnitFile("nominal.ini"), "W16 C"},       // SetLowPowerMode (22), then the close
        {UnitFile("signon-garbage.ini"), ""},     // not signed on: nothing sent, the link stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.toStdString());
        Start(c.unit);
        sim.ClearTrace();
        Close();
        std::string trace;
        for (const auto& e : sim.Trace()) {
            if (!trace.empty()) trace += ' ';
            trace += e.kind;
            for (uint8_t b : e.bytes) trace += QString::asprintf("%02X", b).toStdString();
        }
        EXPECT_EQ(trace, c.trace);
    }
}

TEST_F(BenchTest, CancelledLoginKeepsTheStoredName)
{
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\nUserName=Stored Name\n");
    dialogsScript.InputCancels = 1;
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_EQ(dialogsScript.Log.value(0), "InputQuery: USB Kestrum Test Program Login|Please enter your name or initials|Stored Name");
    EXPECT_EQ(f.UserName, "Stored Name");
    EXPECT_EQ(LogLines().value(1), "User = Stored Name");
}

TEST_F(BenchTest, SettingsDefaultsWithoutTheirSections)
{
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_TRUE(f.HPF);
    EXPECT_EQ(IMDAutoStopNum, 1000);
    EXPECT_EQ(f.UserName, "");
    Close();
    WriteAppFile("USBKestrumTest.ini", "[Debug]\nHPF=0\n");
    EXPECT_FALSE(Start(WriteUnit(dir, Unit(Nominal))).HPF);
}

// A missing settings file, or a link to one, gives the defaults, the bench's access code
// among them, and is made at close.
TEST_F(BenchTest, AMissingSettingsFileGivesTheDefaultsAndIsMadeAtClose)
{
    const QString ini = AppPath("USBKestrumTest.ini");
    const QString target = AppPath("settings-elsewhere.ini");
    const struct { const char* what; QString made; std::function<bool()> make; } cases[] = {
        {"no file", ini, [] { return true; }},
        {"a dangling link", target, [&] { return QFile::link(target, ini); }},
    };
    const QString unit = WriteUnit(dir, Unit(Nominal));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_TRUE(c.make());
        dialogsScript.InputAnswers.push_back("Ann");
        TForm1& f = Start(unit, {DefaultAccessCode});
        EXPECT_EQ(f.StatusText(), "Device present! UsbPic  v1.004");
        EXPECT_TRUE(f.EngineeringMode);
        EXPECT_TRUE(f.HPF);
        EXPECT_EQ(IMDAutoStopNum, 1000);
        Close();
        EXPECT_TRUE(dialogsScript.Messages().isEmpty());
        EXPECT_EQ(TIniFile(c.made).ReadString("Configuration", "UserName", ""), "Ann");
    }
}

TEST_F(BenchTest, CommandLineSwitchesEngineeringAndDumpModes)
{
    const struct { QStringList args; bool engineering, dump; } cases[] = {
        {{}, false, false},
        {{"Dump"}, false, false},
        {{TestAccessCode}, true, false},
        {{TestAccessCode, "Dump"}, true, true},
        {{"x", "Dump"}, false, true},
        {{TestAccessCode.toLower(), "dump"}, false, false},
    };
    const QString unit = WriteUnit(dir, Unit(Nominal));
    for (const auto& c : cases) {
        TForm1& f = Start(unit, c.args);
        EXPECT_EQ(f.EngineeringMode, c.engineering) << c.args.join(' ').toStdString();
        EXPECT_EQ(f.DumpOnFail, c.dump) << c.args.join(' ').toStdString();
        Close();
    }
    // The access code is a setting, stored as a hash; the log never shows it.
    WriteAppFile("USBKestrumTest.ini",
                 "[Security]\nAccessCodeHash=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n");
    EXPECT_TRUE(Start(unit, {"test"}).EngineeringMode);
    Close();
    EXPECT_FALSE(Start(unit, {TestAccessCode}).EngineeringMode);
    EXPECT_FALSE(Log().contains(TestAccessCode));
    Close();
    // Without the key the bench's default code applies, which is not the tests' code.
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\nUserName=x\n");
    EXPECT_FALSE(Start(unit, {TestAccessCode}).EngineeringMode);
}

TEST_F(BenchTest, UnitThatDoesNotSignOnLeavesEveryButtonDisabled)
{
    const struct { QString unit; QString status; } cases[] = {
        {"Present=0", "USB Device not detected!"},
        {"Present=1\nSignOn=HELLO\nFirmware=1.004\nProductId=D4B6", "USB Device present!, UsbPic absent, restart app!"},
        {"Present=1\nSignOn=PROGPIC\nFirmware=1.004\nProductId=D4B6",
         "Switch is set to programming mode, please disconnect and correct!"},
    };
    for (const auto& c : cases) {
        TForm1& f = Start(WriteUnit(dir, Unit(c.unit)));
        EXPECT_FALSE(f.DevicePresent);
        EXPECT_EQ(f.StatusText(), c.status);
        for (QAbstractButton* b : WindowButtons(f)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(LogLines().value(1), "User = ");  // start-up went on
        Close();
    }
}

TEST_F(BenchTest, OldFirmwareAndUnprogrammedProductIdAreWarned)
{
    const QString fw = "WARNING!. This firmware needs update to v1.004 or later in order to function with an issue 5 PCB";
    const QString pid =
        "This USB Kestrum has not yet been custom programmed to set the Tarrowby product ID etc. It is ESSENTIAL that "
        "this is completed before dispatching to a customer!";
    const struct { QString unit; QStringList messages; } cases[] = {
        {"Present=1\nSignOn=USBPIC\nFirmware=1.003\nProductId=D4B6", {fw}},
        {"Present=1\nSignOn=USBPIC\nFirmware=1.004\nProductId=", {pid}},
        {"Present=1\nSignOn=USBPIC\nFirmware=1.003\nProductId=6001", {fw, pid}},
        {"Present=1\nSignOn=USBPIC\nFirmware=1.004\nProductId=D4B6", {}},
    };
    for (const auto& c : cases) {
        dialogsScript.Log.clear();
        Start(WriteUnit(dir, Unit(c.unit)));
        EXPECT_EQ(dialogsScript.Messages(), c.messages) << c.unit.toStdString();
        Close();
    }
}

TEST_F(BenchTest, ExistingResultsFileIsLeftAlone)
{
    WriteAppFile("USBKestrumTest.csv", "whatever was here\r\n");
    Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_EQ(Results(), "whatever was here\r\n");
}

// Two benches started together in one folder with no results file yet: the other one makes
// the file with its header row after this one found it missing, while this one looks at the
// name or before it opens the file. Start-up goes on, and the file has one header row.
TEST_F(BenchTest, AResultsFileAnotherBenchMadeMeanwhileKeepsItsOneHeaderRowAndStartUpGoesOn)
{
    const QString results = AppPath("USBKestrumTest.csv");
    const struct { const char* when; void (*set)(FileHook); } moments[] = {
        {"while its name is looked at", SetWhileResolvingHook},
        {"before its open", SetBeforeOpenHook},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.when);
        QFile::remove(results);
        const auto noHook = qScopeGuard([&] { m.set({}); });
        bool made = false;  // the other bench's own write looks at the name too
        m.set([&](const QByteArray& file) {
            if (QFile::decodeName(file).endsWith("/USBKestrumTest.csv") && !std::exchange(made, true))
                WriteWholeFile(results, QByteArray(ResultsHeader) + "\r\n");
        });
        TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
        EXPECT_EQ(f.StatusText(), "Device present! UsbPic  v1.004");
        for (QAbstractButton* b : WindowButtons(f)) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(Results(), QString(ResultsHeader) + "\r\n");
        Close();
    }
}

TEST_F(BenchTest, DumpFoldersAndTheViewButton)
{
    const QString unit = WriteUnit(dir, Unit(Nominal));
    Start(unit, {"", "Dump"});
    for (const char* sub : {"AmpNoise", "IMD", "THD", "Gain", "Attenuator", "Frequency"})
        EXPECT_TRUE(QFileInfo(AppPath(QString("FailDump/") + sub)).isDir()) << sub;
    EXPECT_FALSE(form->ui->ViewErrorDumpsBtn->isVisibleTo(form.get()));
    Close();

    // An existing FailDump folder gets no sub-folders.
    QDir(AppPath("FailDump")).removeRecursively();
    QDir().mkdir(AppPath("FailDump"));
    Start(unit, {"", "Dump"});
    EXPECT_TRUE(QDir(AppPath("FailDump")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    Close();

    // A .dump in any sub-folder shows the button, in any mode; a .raw does not, nor a device
    // named like a dump (the viewer would list nothing).
    QDir().mkdir(AppPath("FailDump/Frequency"));
    WriteAppFile("FailDump/Frequency/01-01-2026 10.00.00.raw", "x");
    ASSERT_TRUE(QFile::link("/dev/zero", AppPath("FailDump/Frequency/zero.dump")));
    Start(unit);
    EXPECT_FALSE(form->ui->ViewErrorDumpsBtn->isVisibleTo(form.get()));
    Close();
    WriteAppFile("FailDump/Frequency/01-01-2026 10.00.00.dump", "x");
    Start(unit);
    EXPECT_TRUE(form->ui->ViewErrorDumpsBtn->isVisibleTo(form.get()));
}

TEST_F(BenchTest, MissingDriverLibraryStopsStartUpButOpensTheWindow)
{
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\nUserName=Kept\n");
    const QByteArray saved = qgetenv("USBKESTRUM_D2XX");
    FreeD2xxLibrary();
    qputenv("USBKESTRUM_D2XX", QFile::encodeName(AppPath("no-such-library.so")));
    LoadD2xxLibrary();
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    FreeD2xxLibrary();
    qputenv("USBKESTRUM_D2XX", saved);
    LoadD2xxLibrary();

    // The box's text, then the dynamic loader's reason on a line of its own.
    const QStringList messages = dialogsScript.Messages();
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "USB driver library could not be found. Suggest re-install, or check for " +
                            AppPath("no-such-library.so") + " in system directory.");
    EXPECT_TRUE(lines[1].contains("No such file or directory")) << lines[1].toStdString();
    EXPECT_FALSE(f.DevicePresent);
    EXPECT_EQ(f.StatusText(), "");
    for (QAbstractButton* b : WindowButtons(f)) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(QFileInfo::exists(AppPath("USBKestrumTest.Log")));
    EXPECT_TRUE(QFileInfo::exists(AppPath("bugreport.txt")));
    Close();
    EXPECT_EQ(Ini(), "[Configuration]\nUserName=Kept\n");  // nothing written back
}

TEST_F(BenchTest, FirmwareTextThatIsNoNumberStopsStartUp)
{
    const QString unit = WriteUnit(dir, Unit("Present=1\nSignOn=USBPIC\nFirmware=x.y?z\nProductId=D4B6"));
    TForm1& f = Start(unit);
    EXPECT_EQ(dialogsScript.Messages().size(), 1);
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_FALSE(QFileInfo::exists(AppPath("USBKestrumTest.Log")));
    EXPECT_FALSE(f.ui->ViewErrorDumpsBtn->isVisibleTo(&f));  // no dump
    Close();
    QDir().mkpath(AppPath("FailDump/THD"));
    WriteAppFile("FailDump/THD/01-01-2026 10.00.00.dump", "x");
    Start(unit);
    EXPECT_TRUE(form->ui->ViewErrorDumpsBtn->isVisibleTo(form.get()));
}

// A file of start-up that cannot be written stops start-up with every button off and the
// reason in the status bar; clicking any button then does nothing.
static void ExpectStoppedWindow(TForm1& f, const QString& file)
{
    EXPECT_TRUE(f.StatusText().startsWith("Start-up stopped: Cannot ")) << f.StatusText().toStdString();
    EXPECT_TRUE(f.StatusText().contains(file)) << f.StatusText().toStdString();
    EXPECT_EQ(f.ui->StatusBar1->toolTip(), f.StatusText());
    for (QAbstractButton* b : WindowButtons(f)) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        b->click();
    }
    EXPECT_FALSE(f.TestRunning());
}

TEST_F(BenchTest, AStartUpFileThatCannotBeWrittenStopsStartUpWithEveryButtonOff)
{
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\nUserName=Kept\n");
    // The log (before the settings are read), then the results file's header (after).
    QDir().mkdir(AppPath("USBKestrumTest.Log"));  // a folder: the log cannot be written
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_TRUE(f.DevicePresent);
    EXPECT_FALSE(f.SettingsRead);
    EXPECT_FALSE(f.ui->ViewErrorDumpsBtn->isVisibleTo(&f));
    EXPECT_EQ(dialogsScript.Messages().size(), 1);  // the error's box
    ExpectStoppedWindow(f, AppPath("USBKestrumTest.Log"));
    Close();
    EXPECT_EQ(Ini(), "[Configuration]\nUserName=Kept\n");  // nothing written back

    QDir().rmdir(AppPath("USBKestrumTest.Log"));
    ASSERT_TRUE(QFile::link("/nonexistent-folder/x", AppPath("USBKestrumTest.csv")));
    dialogsScript.InputAnswers.push_back("Ann");
    TForm1& g = Start(WriteUnit(dir, Unit(Nominal)));
    EXPECT_TRUE(g.SettingsRead);
    ExpectStoppedWindow(g, AppPath("USBKestrumTest.csv"));
    Close();
    EXPECT_EQ(TIniFile(AppPath("USBKestrumTest.ini")).ReadString("Configuration", "UserName", ""), "Ann");
}

// A program folder that takes no new file, and a full disk where the new log fits in the old
// one's blocks: the log started anew is written in place and start-up goes on.
TEST_F(BenchTest, AProgramFolderWithNoRoomForANewFileStartsWithTheLogWrittenInPlaceButKeepsTheSettings)
{
    SmallDisk disk(AppPath("disk"), 256, 32);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    MoveProgramFolder(AppPath("disk"));
    dialogsScript.InputAnswers.push_back("Ann");
    Start(WriteUnit(dir, Unit(Nominal)));
    Close();  // the files are there: the log, the results file, the settings
    const QByteArray ini = ReadFileBytes(AppPath("USBKestrumTest.ini"));
    const QByteArray oldLog = ReadFileBytes(AppPath("USBKestrumTest.Log")) + QByteArray(20000, '-') + "\r\n";
    const struct { const char* how; std::function<void()> fill; } cases[] = {
        {"no free inode", [&] { disk.FillInodes(); }},  // its files can be written, no new file made
        {"no free block", [&] { disk.Fill(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WriteAppFile("USBKestrumTest.Log", oldLog);  // the last run's log, of 20 KB
        c.fill();
        const qsizetype messages = dialogsScript.Messages().size();
        dialogsScript.InputAnswers.push_back("Bob");
        TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
        ExpectStartedWithANewLogOfBob(f, LogLines(), Log());
        EXPECT_EQ(QDir(appDir).entryList({"USBKestrumTest.Log*"}, QDir::Files | QDir::Hidden), QStringList{"USBKestrumTest.Log"});

        // The settings are written all or nothing: with no inode, closing says they could not be
        // saved. (Without a free block the log's own freed blocks may take them.)
        Close();
        if (c.how == std::string("no free inode")) {
            ASSERT_EQ(dialogsScript.Messages().size(), messages + 1);
            EXPECT_EQ(dialogsScript.Messages().last(), "The settings could not be saved. Cannot write file \"" +
                                                           AppPath("USBKestrumTest.ini") + "\". No space left on device");
            EXPECT_EQ(ReadFileBytes(AppPath("USBKestrumTest.ini")), ini);
        }
        EXPECT_EQ(QDir(appDir).entryList({"USBKestrumTest.ini*"}, QDir::Files | QDir::Hidden), QStringList{"USBKestrumTest.ini"});
        disk.Free();
        for (const QString& inode : QDir(appDir).entryList({"inode*"})) QFile::remove(AppPath(inode));
    }
}

TEST_F(BenchTest, AReadOnlyProgramFolderStopsStartUpWithEveryButtonOff)
{
    SmallDisk disk(AppPath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    MoveProgramFolder(AppPath("disk"));
    WriteAppFile("USBKestrumTest.Log", "the last run's log\r\n");
    disk.MakeReadOnly();
    TForm1& f = Start(WriteUnit(dir, Unit(Nominal)));
    ExpectStoppedWindow(f, AppPath("USBKestrumTest.Log"));
    Close();
    EXPECT_EQ(Log(), "the last run's log\r\n");
}

// A settings file that cannot be read stops start-up before the login, with the reason, and is
// never written at close: the bench would run on defaults (the default access code among
// them) and lose every key it does not write (the access code's hash among them). A name that
// leads to no regular file is not opened (a FIFO would hold start-up in its open).
TEST_F(BenchTest, ASettingsFileThatIsNoRegularFileStopsStartUpUnopenedAndStaysAsItIs)
{
    const QString ini = AppPath("USBKestrumTest.ini");
    const QString unit = WriteUnit(dir, Unit(Nominal));
    const struct { const char* what; mode_t type; std::function<bool()> make; } cases[] = {
        {"a FIFO", S_IFIFO, [&] { return ::mkfifo(QFile::encodeName(ini).constData(), 0666) == 0; }},
        {"a folder", S_IFDIR, [&] { return QDir().mkdir(ini); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(ini) || QDir().rmdir(ini));
        ASSERT_TRUE(c.make());
        dialogsScript.Log.clear();
        TForm1& f = Start(unit, {DefaultAccessCode});
        EXPECT_FALSE(f.SettingsRead);
        EXPECT_FALSE(f.EngineeringMode);  // no access code against settings that were not read
        ExpectStoppedWindow(f, ini);
        EXPECT_EQ(f.StatusText(), "Start-up stopped: " + CannotOpenText(ini, "It is not a regular file."));
        EXPECT_EQ(dialogsScript.Log.size(), 1) << dialogsScript.Log.join('\n').toStdString();  // the error's box, no login
        EXPECT_EQ(dialogsScript.Messages().size(), 1);
        Close();
        EXPECT_EQ(dialogsScript.Log.size(), 1) << dialogsScript.Log.join('\n').toStdString();  // nothing at close
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }

    // One that becomes a FIFO while the bench runs is not opened at close either: the settings
    // are not saved, and closing says why.
    ASSERT_TRUE(QDir().rmdir(ini));
    WriteAppFile("USBKestrumTest.ini", "[Configuration]\nUserName=Kept\n");
    dialogsScript.InputAnswers.push_back("Ann");
    Start(unit);
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0666), 0);
    const qsizetype messages = dialogsScript.Messages().size();
    Close();
    ASSERT_EQ(dialogsScript.Messages().size(), messages + 1);
    EXPECT_EQ(dialogsScript.Messages().last(), "The settings could not be saved. " + CannotOpenText(ini, "It is not a regular file."));
}

// The same for a settings file the bench user may not read (root reads every file: the bench
// runs as an unprivileged user), also when it may write it.
TEST_F(BenchTest, ASettingsFileTheUserMayNotReadStopsStartUpAndIsKeptByteForByteAtClose)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(appDir).constData(), user.uid, user.gid), 0);
    const QString ini = AppPath("USBKestrumTest.ini");
    const QByteArray stored = ReadFileBytes(ini) + "[Configuration]\nUserName=Kept\n";
    const QString unit = WriteUnit(dir, Unit(Nominal));
    for (const mode_t mode : {mode_t(0), mode_t(0222)}) {
        SCOPED_TRACE(mode);
        WriteAppFile("USBKestrumTest.ini", stored);
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), mode), 0);
        ExpectAsUnprivilegedUser([&] {
            TForm1& f = Start(unit, {DefaultAccessCode});
            EXPECT_EQ(f.StatusText(), "Start-up stopped: " + CannotOpenText(ini, "Permission denied"));
            EXPECT_FALSE(f.SettingsRead);
            EXPECT_FALSE(f.EngineeringMode);
            EXPECT_FALSE(f.ui->FunctionalTestBtn->isEnabled());
            EXPECT_EQ(dialogsScript.Messages().size(), 1);
            Close();
            EXPECT_EQ(dialogsScript.Messages().size(), 1) << dialogsScript.Messages().join('\n').toStdString();
        });
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0644), 0);  // readable to a test program of that user too
        EXPECT_EQ(ReadFileBytes(ini), stored);
    }
}

// In a shared sticky folder (mode 1777) the log of another user that the bench user may write
// cannot be replaced: it is written in place and start-up goes on. Settings of another user
// cannot be replaced either; they are written all or nothing, so closing says they could not be
// saved and they stay as they were.
TEST_F(BenchTest, InASharedStickyFolderTheLogOfAnotherUserIsWrittenInPlaceAndStartUpGoesOn)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    if (user.itself) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(appDir).constData(), 01777), 0);
    const uid_t other = 4242;  // neither root nor the bench user
    WriteAppFile("USBKestrumTest.Log", "the last run's log\r\n");
    for (const char* name : {"USBKestrumTest.Log", "USBKestrumTest.ini"}) {
        ASSERT_EQ(::chown(QFile::encodeName(AppPath(name)).constData(), other, other), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(AppPath(name)).constData(), 0666), 0);
    }
    const QString ini = AppPath("USBKestrumTest.ini");
    const QByteArray settings = ReadFileBytes(ini);
    const QString unit = WriteUnit(dir, Unit(Nominal));
    ExpectAsUnprivilegedUser([&] {
        dialogsScript.InputAnswers.push_back("Bob");
        TForm1& f = Start(unit);
        ExpectStartedWithANewLogOfBob(f, LogLines(), Log());
        Close();
        EXPECT_EQ(dialogsScript.Messages(),
                  QStringList{"The settings could not be saved. " + CannotWriteText(ini, "Operation not permitted")});
    });
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(AppPath("USBKestrumTest.Log")).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, other);  // the same file, written in place
    EXPECT_EQ(ReadFileBytes(ini), settings);
    EXPECT_EQ(QDir(appDir).entryList({"USBKestrumTest.*"}, QDir::Files | QDir::Hidden),
              (QStringList{"USBKestrumTest.csv", "USBKestrumTest.ini", "USBKestrumTest.Log"}));
}

// A program folder the bench user may not write, with a log the user may write: the log cannot
// be replaced (no new file can be made there), so it is started anew in place and start-up goes
// on; the settings, written all or nothing, cannot be saved at close and stay as they were.
TEST_F(BenchTest, AProgramFolderTheUserMayNotWriteStartsWithTheLogWrittenInPlace)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    WriteAppFile("USBKestrumTest.Log", "the last run's log\r\n");
    WriteAppFile("USBKestrumTest.csv", QByteArray(ResultsHeader) + "\r\n");
    const QString ini = AppPath("USBKestrumTest.ini");
    const QByteArray settings = ReadFileBytes(ini);
    for (const char* name : {"USBKestrumTest.Log", "USBKestrumTest.csv", "USBKestrumTest.ini"})
        ASSERT_EQ(::chmod(QFile::encodeName(AppPath(name)).constData(), 0666), 0);
    const QString unit = WriteUnit(dir, Unit(Nominal));
    ASSERT_EQ(::chmod(QFile::encodeName(appDir).constData(), 0555), 0);
    const auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(appDir).constData(), 0755); });
    ExpectAsUnprivilegedUser([&] {
        dialogsScript.InputAnswers.push_back("Bob");
        TForm1& f = Start(unit);
        ExpectStartedWithANewLogOfBob(f, LogLines(), Log());
        Close();
        EXPECT_EQ(dialogsScript.Messages(), QStringList{"The settings could not be saved. " + CannotWriteText(ini, "Permission denied")});
    });
    EXPECT_EQ(ReadFileBytes(ini), settings);
    EXPECT_EQ(QDir(appDir).entryList({"USBKestrumTest.*"}, QDir::Files | QDir::Hidden),
              (QStringList{"USBKestrumTest.csv", "USBKestrumTest.ini", "USBKestrumTest.Log"}));
}
