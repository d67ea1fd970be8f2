#pragma once
#include <QString>
#include <QStringList>

// Appends Line and a CR LF to FileName, opening and closing the file for the one line; starts
// the file anew when it is missing or when Append is false. An empty FileName writes nothing.
// The line is written whole or not at all: when the file cannot be opened, written or closed,
// an appended file is taken back to what it was, a file started anew is left as it was, and
// EInOutError is raised. A file started anew that is there is written in place when it may be
// written but a whole-file write cannot replace it (ECannotReplaceFile; StartFileAnew).
void WriteLineToFile(const QString& FileName, const QString& Line, bool Append);
// The same for several lines, each with its CR LF, written as one record: all or none of them.
void WriteLinesToFile(const QString& FileName, const QStringList& Lines, bool Append);
// Makes FileName with Line and a CR LF when it is missing; a file that is there, also one that
// another program made meanwhile (with its own first line), is left as it is, unopened. Only the
// call that makes the file writes the line. EInOutError as WriteLineToFile.
void WriteLineToNewFile(const QString& FileName, const QString& Line);
