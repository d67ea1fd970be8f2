#pragma once
// The program's command line and its own file, as the start-up reads them. Tests set both.
#include <QString>
#include <QStringList>

// Argument i (1-based, as on the command line); empty when there is none.
QString ParamStr(int i);
int ParamCount();
void SetCommandLine(const QStringList& argumentsAfterProgram);  // overrides QCoreApplication's

// The executable's full path; tests point it at a copy in a folder of their own.
QString ExecutablePath();
void SetExecutablePath(const QString& path);  // empty: the real one again
