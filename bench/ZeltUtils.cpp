#include "ZeltUtils.h"
#include "Files.h"

void WriteLineToFile(const QString& FileName, const QString& Line, bool Append)
{
    WriteLinesToFile(FileName, QStringList{Line}, Append);
}

void WriteLinesToFile(const QString& FileName, const QStringList& Lines, bool Append)
{
    if (FileName.isEmpty()) return;
    QByteArray bytes;
    for (const QString& line : Lines) bytes += line.toLocal8Bit() + "\r\n";
    if (Append)
        AppendWholeRecord(FileName, bytes);
    else
        // A file started anew (the log, at each start) replaces the old one only once written; in a
        // folder that takes no new file, while the file itself can be written, it is written in place.
        WriteWholeFile(FileName, bytes, IfNoTemporaryFile::WriteInPlace);
}
