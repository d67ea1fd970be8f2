/*
 * Tests the crash handler: HandleException shows the exception's text through the dialogs and
 * appends a bug report to bugreport.txt, in the program's folder or in one set instead. The
 * fixture points the executable path into a temporary folder, so the report and the
 * USBKestrumTest.ini settings file land there. TearDown clears the executable path and the report
 * folder so that no test sees another's globals. The last two tests run the CrashProbe program as
 * a child process to see the application object's behaviour.
 */
#include "CrashHandler.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "Process.h"
#include "ScriptedDialogs.h"
#include "Formatting.h"
#include "Sleep.h"
#include "TestSupport.h"
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A program folder of its own for each test; the bug report goes there unless a test moves it.
struct CrashReportFolder : ::testing::Test {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    void SetUp() override
    {
        SetExecutablePath(dir.filePath("USBKestrumTest"));
        SetBugReportFolder({});
    }
    void TearDown() override
    {
        SetExecutablePath({});
        SetBugReportFolder({});
    }
    QString report() const { return ReadFileText(dir.filePath("bugreport.txt")); }
};

}  // namespace

TEST_F(CrashReportFolder, ShowsTheErrorAndWritesTheReportBesideTheProgram)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // A fixed clock makes the report's date text predictable; the hook is cleared again before the
    // next throw.
    SetClockHook([&] { return when; });
    HandleException(std::make_exception_ptr(EInOutError("Unable to write to x.ini")));
    EXPECT_EQ(dialogs.Log, QStringList{"MessageDlg: Unable to write to x.ini"});
    const QString r = report();
    EXPECT_TRUE(r.contains("USBKestrumTest Bug Report")) << r.toStdString();
    EXPECT_TRUE(r.contains("bench-support@tarrowby.example"));
    EXPECT_TRUE(r.contains("EInOutError"));
    EXPECT_TRUE(r.contains("Unable to write to x.ini"));
    EXPECT_TRUE(r.contains(DateTimeToStr(when)));
    SetClockHook({});

    // A thrown int has no message, so the dialog names its type.
    HandleException(std::make_exception_ptr(42));  // not an exception class: reported by its type
    EXPECT_EQ(dialogs.Messages().last(), "Unknown exception of class int");
    // The second report is added after the first rather than replacing it.
    EXPECT_EQ(report().count("USBKestrumTest Bug Report"), 2);  // reports are appended
}

TEST_F(CrashReportFolder, AReportThatCannotBeWrittenIsSaidInTheBox)
{
    // The folder does not exist, so the report cannot be opened and the reason follows the error's
    // own text in the same box.
    SetBugReportFolder(dir.filePath("no such folder"));
    HandleException(std::make_exception_ptr(EInOutError("Unable to write to x.ini")));
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages()[0].startsWith("Unable to write to x.ini\n\nNo bug report written: Cannot open file \"" +
                                                 dir.filePath("no such folder/bugreport.txt") + "\". "))
        << dialogs.Messages()[0].toStdString();
}

TEST_F(CrashReportFolder, RecipientComesFromTheSettingsFileAndTheFolderCanBeMoved)
{
    EXPECT_EQ(BugReportRecipient(), "bench-support@tarrowby.example");
    TIniFile settings(dir.filePath("USBKestrumTest.ini"));
    // The recipient is read from the settings file named after the executable, in the same folder.
    settings.WriteString("CrashReport", "Recipient", "qa@example.org");
    settings.UpdateFile();
    EXPECT_EQ(BugReportRecipient(), "qa@example.org");

    QTemporaryDir other;
    SetBugReportFolder(other.path());
    HandleException(std::make_exception_ptr(ERangeError()));
    const QString r = ReadFileText(other.filePath("bugreport.txt"));
    EXPECT_TRUE(r.contains("qa@example.org")) << r.toStdString();
    EXPECT_TRUE(r.contains("ERangeError"));
    EXPECT_TRUE(r.contains("Range check error"));
    // Once the folder is moved, nothing is written beside the program.
    EXPECT_TRUE(report().isEmpty());
}

// The application object itself, in a program of its own.
TEST_F(CrashReportFolder, ApplicationReportsWhatAHandlerThrowsAndKeepsRunning)
{
    QProcess p;
    // The child gets the mode and the folder it must use as its program folder.
    p.start(CRASH_PROBE, {"event", dir.path()});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // The handler's exception is shown and the event loop carries on to the later timer.
    EXPECT_EQ(out, "MessageDlg: Disk full\nstill running\n");
    EXPECT_TRUE(report().contains("Disk full"));
}

TEST_F(CrashReportFolder, AnExceptionLeavingAThreadIsReportedBeforeTheProcessEnds)
{
    QProcess p;
    p.start(CRASH_PROBE, {"thread", dir.path()});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // An exception leaving a thread ends the process abnormally, but only after the box and the
    // report, and before "still running" is printed.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(out, "MessageDlg: Worker failed\n");
    const QString r = report();
    EXPECT_TRUE(r.contains("Worker failed")) << r.toStdString();
    EXPECT_TRUE(r.contains("Thread: worker"));
}
