#pragma once
// What the program checks of a file a person names before opening it, and the two ways the
// program writes a file: whole, or a record appended whole.
#include <QByteArrayView>
#include <QString>

// Empty for a regular file (links followed) and for a name that does not exist (opening it
// then reports the error); otherwise a refusal naming the file: a folder, a FIFO, a socket or
// a device is no file to read, and opening a FIFO would wait for a writer for ever.
QString NotARegularFile(const QString& path);

// The text of every failed write: "Cannot write file "<path>". <reason>".
QString CannotWriteText(const QString& path, const QString& reason);

// What a whole-file write does when the file's folder cannot take the temporary file (no
// permission to make a file there, a read-only folder, no free inode) while the file itself
// can be written: fail (the settings: all or nothing), or write the file in place (the log
// started anew, so that a program folder set up with writable files but no room for new ones
// keeps working).
enum class IfNoTemporaryFile { Fail, WriteInPlace };

// Writes bytes as the whole file at path, in place of any file of that name: through a
// temporary file beside it, which takes the old file's place only when every byte of it was
// written. Any failure (the folder, the disk full, the flush of a small file that only filled
// the buffer) leaves the old file as it was and no temporary file behind, and raises
// EInOutError: "Cannot write file "<path>". <reason>", the reason the system's ("No space left
// on device" also for a write the disk cut short).
// The name's target (links followed) is replaced only when it is a regular file or missing. A
// character device (a log sent to /dev/null) is written to directly; any other kind (a folder,
// a FIFO, a socket, a block device) is refused: "... It is not a regular file.".
// With IfNoTemporaryFile::WriteInPlace, a regular file whose folder cannot take the temporary
// file is written in place: its old bytes are overwritten and the file cut to the new length,
// and when the new bytes cannot all be written the old ones are put back before the error is
// raised.
void WriteWholeFile(const QString& path, QByteArrayView bytes, IfNoTemporaryFile ifNoTemporaryFile = IfNoTemporaryFile::Fail);

// Appends bytes to the file at path (made when missing) as one record: all of them or none.
// A name that leads to neither a regular file nor a character device (a folder, a FIFO, ...)
// is refused as by WriteWholeFile and left as it is.
// When they cannot all be written or the file cannot be closed, the file is taken back to the
// size it had (a file that was not there is removed) and EInOutError is raised: "Cannot write
// file "<path>". <reason>" ("Cannot open file ..." when it cannot be opened), the reason the
// system's also for a write the disk cut short.
void AppendWholeRecord(const QString& path, QByteArrayView bytes);
