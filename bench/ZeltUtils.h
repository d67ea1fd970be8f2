#pragma once
#include <QString>

// Appends Line and a CR LF to FileName, opening and closing the file for the one line; starts
// the file anew when it is missing or when Append is false. An empty FileName writes nothing.
// Raises EInOutError when the file cannot be opened or written.
void WriteLineToFile(const QString& FileName, const QString& Line, bool Append);
