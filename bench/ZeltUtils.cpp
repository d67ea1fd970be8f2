#include "ZeltUtils.h"
#include "Files.h"

namespace {
// The log is started anew at every start, so a log that may be written but cannot be replaced
// (a program folder set up with writable files but no room for new ones, a full disk where the
// new log fits in the old one's blocks, a shared sticky folder and a log of another user) must
// not stop the program: such a log is written in place (its old bytes put back when the new
// ones do not all go in). Every other whole file keeps its all-or-nothing write.
void StartFileAnew(const QString& FileName, const QByteArray& bytes)
{
    try {
        WriteWholeFile(FileName, bytes);
    } catch (const ECannotReplaceFile&) {
        WriteInPlace(FileName, bytes);
    }
}

// Each line as the local 8-bit text, with its CR LF.
QByteArray Record(const QStringList& Lines)
{
    QByteArray bytes;
    for (const QString& line : Lines) bytes += line.toLocal8Bit() + "\r\n";
    return bytes;
}
}  // namespace

void WriteLineToFile(const QString& FileName, const QString& Line, bool Append)
{
    WriteLinesToFile(FileName, QStringList{Line}, Append);
}

void WriteLinesToFile(const QString& FileName, const QStringList& Lines, bool Append)
{
    if (FileName.isEmpty()) return;
    const QByteArray bytes = Record(Lines);
    if (Append)
        AppendWholeRecord(FileName, bytes);
    else
        StartFileAnew(FileName, bytes);
}

void WriteLineToNewFile(const QString& FileName, const QString& Line)
{
    if (FileName.isEmpty()) return;
    AppendWholeRecord(FileName, {}, Record({Line}));
}
