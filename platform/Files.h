#pragma once
// What the program checks of a file a person names before opening it.
#include <QString>

// Empty for a regular file (links followed) and for a name that does not exist (opening it
// then reports the error); otherwise a refusal naming the file: a folder, a FIFO, a socket or
// a device is no file to read, and opening a FIFO would wait for a writer for ever.
QString NotARegularFile(const QString& path);
