#pragma once
// A main window started in a scratch program folder against a simulated unit, with every
// dialog scripted and every wait skipped. The folder starts with a settings file that holds
// only the hash of TestAccessCode.
#include "ScriptedDialogs.h"
#include "TestSupport.h"
#include "main.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The engineering access code of the tests' settings file (not the bench's default code).
inline const QString TestAccessCode = QStringLiteral("BenchTestCode");

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the window: unit description file (name in sim/units or a full path), command
    // line after the program name. The dialogs script is set up before the call.
    TForm1& Start(const QString& unit = "nominal.ini", const QStringList& args = {});
    // Closes the window as the user would (runs the close handler).
    void Close();

    QString AppPath(const QString& name) const { return QDir(appDir).filePath(name); }
    // Moves the program folder to `folder` (made when missing) before Start: the settings file
    // goes along, the program stays where it is and is linked from there (a program folder on a
    // small disk).
    void MoveProgramFolder(const QString& folder);
    QString Log() const { return ReadFileText(AppPath("USBKestrumTest.Log")); }
    QStringList LogLines() const;  // CR LF split, without the last empty piece
    QString Results() const { return ReadFileText(AppPath("USBKestrumTest.csv")); }
    QString Ini() const { return ReadFileText(AppPath("USBKestrumTest.ini")); }
    void WriteAppFile(const QString& name, const QByteArray& bytes);
    // Clicks a button of the window by its object name (it must be enabled and visible on
    // its page, as a user would need).
    void Click(const QString& buttonName);
    // Serves the window's messages until cond holds (false after 20 s).
    static bool Until(const std::function<bool()>& cond);

    QTemporaryDir dir;
    QString appDir;  // the program's folder: dir, unless moved
    ScriptedDialogs dialogsScript;
    std::unique_ptr<NoWaits> noWaits;
    std::unique_ptr<TForm1> form;
};

// PDF output, read back with the poppler tools.
// Runs a poppler tool and returns its standard output.
QString Poppler(const QString& tool, const QStringList& args);
QString PdfText(const QString& pdf);  // the text in its layout
// Where the page pictures and printed pages go to be looked at: KESTRUM_SCREENSHOTS, or the
// test's own program folder.
QString PicturesDir(const QString& appDir);
// Renders every page of a PDF to PNG files (prefix-1.png, prefix-2.png, ...) at dpi.
QStringList RenderPdf(const QString& pdf, const QString& prefix, int dpi = 60);
