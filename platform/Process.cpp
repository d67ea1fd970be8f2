/*
 * Gives the program its arguments and executable path from QCoreApplication, unless a test has set
 * a command line or a path; a command line once set stays in force for the rest of the run.
 */
#include "Process.h"
#include <QCoreApplication>
#include <optional>

namespace {
std::optional<QStringList> commandLine;
QString exePath;
}

static QStringList arguments()
{
    if (commandLine) return *commandLine;
    QStringList a = QCoreApplication::arguments();
    if (!a.isEmpty()) a.removeFirst();
    return a;
}

QString ParamStr(int i)
{
    const QStringList a = arguments();
    // Index 0, like any index past the last argument, gives an empty string.
    return i >= 1 && i <= a.size() ? a.at(i - 1) : QString();
}

int ParamCount() { return int(arguments().size()); }

void SetCommandLine(const QStringList& argumentsAfterProgram) { commandLine = argumentsAfterProgram; }

QString ExecutablePath()
{
    return exePath.isEmpty() ? QCoreApplication::applicationFilePath() : exePath;
}

void SetExecutablePath(const QString& path) { exePath = path; }
