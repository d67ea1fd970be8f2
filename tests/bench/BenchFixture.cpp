/*
 * Sets up and tears down each bench test. SetUp gives the test a scratch folder holding a copy of
 * the program and a settings file with an access-code hash, and points the program's path there.
 * Start then builds the window against a unit file and a command line. TearDown closes it and
 * clears every hook, so the next test starts bare. Helpers read back the folder's files, click
 * buttons, serve events until a condition holds, and run the poppler tools on printed PDFs.
 */
#include "BenchFixture.h"
#include "Modal.h"
#include "Process.h"
#include "Sleep.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

void BenchTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    appDir = dir.path();
    noWaits = std::make_unique<NoWaits>();
    // A copy of the real program, so the version record and the file date are its own.
    const QString exe = dir.filePath("USBKestrumTest");
    ASSERT_TRUE(QFile::copy(KESTRUM_APP_EXE, exe));
    SetExecutablePath(exe);
    SetCommandLine({});
    WriteAppFile("USBKestrumTest.ini", "[Security]\nAccessCodeHash=755c46d1a49b7b13a4a3abee8e69c955e2005443c5ef05e4775de99bf89f26ea\n");
}

void BenchTest::TearDown()
{
    // The window closes before the hooks are cleared, so its close handler still runs against this
    // test's folder.
    if (form) Close();
    SetExecutablePath({});
    SetCommandLine({});
    SetClockHook({});
    SetModalHook({});  // a test's modal-window hook ends with the test
    noWaits.reset();
}

void BenchTest::MoveProgramFolder(const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exe = folder + "/USBKestrumTest";
    // The program is linked rather than copied again, so it keeps the version record and file date
    // of the copy in dir.
    ASSERT_TRUE(QFile::link(dir.filePath("USBKestrumTest"), exe));
    ASSERT_TRUE(QFile::copy(dir.filePath("USBKestrumTest.ini"), folder + "/USBKestrumTest.ini"));
    SetExecutablePath(exe);
    appDir = folder;
}

TForm1& BenchTest::Start(const QString& unit, const QStringList& args)
{
    // A name with a slash is used as a path; otherwise it is looked up as a unit file name.
    UseUnit(unit.contains('/') ? unit : UnitFile(unit));
    SetCommandLine(args);
    form = std::make_unique<TForm1>();
    return *form;
}

void BenchTest::Close()
{
    if (!form) return;
    form->close();
    form.reset();
}

QStringList BenchTest::LogLines() const
{
    // Log lines end in CR LF, so "a\r\nb\r\n" splits to a, b and "", and that trailing empty piece
    // is dropped.
    QStringList lines = Log().split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void BenchTest::WriteAppFile(const QString& name, const QByteArray& bytes)
{
    QFile f(AppPath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void BenchTest::Click(const QString& buttonName)
{
    auto* b = form->findChild<QAbstractButton*>(buttonName);
    ASSERT_NE(b, nullptr) << buttonName.toStdString();
    ASSERT_TRUE(b->isEnabled()) << buttonName.toStdString() << " is disabled";
    b->click();
}

bool BenchTest::Until(const std::function<bool()>& cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // Gives up after 20 s; each pass serves pending events and sleeps 1 ms.
        if (t.elapsed() > 20000) return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

QString Poppler(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    // A tool still running after 30 s gives an empty string, just as one that prints nothing does.
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& pdf) { return Poppler("pdftotext", {"-layout", pdf, "-"}); }

QString PicturesDir(const QString& appDir)
{
    const QString d = qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS") ? qEnvironmentVariable("KESTRUM_SCREENSHOTS") : appDir;
    QDir().mkpath(d);
    return d;
}

QStringList RenderPdf(const QString& pdf, const QString& prefix, int dpi)
{
    Poppler("pdftoppm", {"-png", "-r", QString::number(dpi), pdf, prefix});
    const QFileInfo base(prefix);
    QStringList files;
    // Collects the PNG files that pdftoppm wrote for this prefix, in name order.
    for (const QString& f : QDir(base.absolutePath()).entryList({base.fileName() + "-*.png"}, QDir::Files, QDir::Name))
        files << base.absolutePath() + '/' + f;
    return files;
}
